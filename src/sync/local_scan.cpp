#include "sync/local_scan.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "sync/local_hashes.hpp"
#include "files/mime.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "files/walk.hpp"
#include "sync/rules.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

bool is_plain_file(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool is_existing_folder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool has_importable_name(const fs::path& path)
{
    return path.has_filename() && is_importable_name(path.filename());
}

// A usable file name of `path`, or "media-file".
std::string name_of(const fs::path& path)
{
    std::string name = path.filename().string();
    if (!is_valid_utf8(name) || trim_unicode_whitespace(name).empty())
        return std::string(default_file_name);
    return name;
}

// Only the sync folder's own Trash mirror may be created here; the folder
// itself comes from connecting the site.
Done prepare_folder(const Site& site)
{
    TRY(require_sync_folder(site));
    std::error_code error;
    fs::create_directories(fs::path(site.local_root) / trash_folder_name, error);
    if (error)
        return fail(os_error_text(error));
    return {};
}

Done record_now(Store& store, const MediaItem& item, EventType type, std::string message,
                const std::string& time)
{
    TRY(store.record_event(item.site_id, item.id, type, EventStatus::success, std::move(message), time));
    return {};
}

// What a scan reads from the store before it walks: the site's items and the
// recorded hashes of the files below the folder.
struct ScanSnapshot {
    ScanSnapshot() = default;
    ScanSnapshot(ScanSnapshot&&) = default;
    ScanSnapshot& operator=(ScanSnapshot&&) = default;
    ScanSnapshot(const ScanSnapshot&) = delete; // by_path views its own items

    Site site;
    std::vector<MediaItem> items;
    // Views of the items' paths: the items are not changed once read.
    std::unordered_map<std::string_view, std::size_t> by_path;
    std::unordered_map<std::string, KeyedHash> hashes;
    std::int64_t changes = 0;

    const MediaItem* item_at(std::string_view path) const
    {
        auto found = by_path.find(path);
        return found == by_path.end() ? nullptr : &items[found->second];
    }
};

// One file the walk considered, hashed, and the item it calls for when that
// differs from the stored one.
struct ScannedFile {
    fs::path path;
    std::string text;
    KeyedHash hashed;
    bool fresh_hash = false;
    // The linked "-scaled" file this plain-named file may duplicate.
    std::optional<std::string> scaled;
    std::optional<MediaItem> planned;
};

// What the scan decided for an item whose file the walk did not meet.
struct PlannedVanish {
    std::size_t index; // into the snapshot's items
    VanishedFileStep step;
};

struct ScanPlan {
    std::string now;
    std::vector<ScannedFile> files;
    std::vector<PlannedVanish> vanished;
    // Recorded hashes of files that are gone. Those of the trash mirror's
    // files, which the walk skips but the refresh reads, stay while the file
    // does.
    std::vector<std::string> stale_hashes;
    // A file that could not be read ends the walk; what came before it is
    // still applied.
    Done failure;
};

Result<ScanSnapshot> take_snapshot(Store& store, std::string_view site_id)
{
    ScanSnapshot snapshot;
    snapshot.site = TRY(store.get_site(site_id));
    TRY(prepare_folder(snapshot.site));
    snapshot.items = TRY(store.list_items(snapshot.site.id));
    for (auto& [path, keyed] : TRY(store.list_file_hashes_under(fs::path(snapshot.site.local_root).native())))
        snapshot.hashes.emplace(std::move(path), std::move(keyed));
    snapshot.changes = store.change_count();
    for (std::size_t i = 0; i < snapshot.items.size(); ++i)
        if (snapshot.items[i].local_path)
            snapshot.by_path.emplace(*snapshot.items[i].local_path, i);
    return snapshot;
}

// The walk, the hashing and the decisions, without the store lock.
ScanPlan plan_scan(const ScanSnapshot& snapshot)
{
    const fs::path root = snapshot.site.local_root;
    ScanPlan plan;
    plan.now = now_timestamp();

    // The plain-named originals beside linked "-scaled" images, with the
    // scaled file they must duplicate to be removed.
    std::unordered_map<std::string, std::string> unscaled;
    for (const auto& item : snapshot.items) {
        if (!item.wp_attachment_id || !item.local_path)
            continue;
        if (auto plain = unscaled_path(*item.local_path))
            unscaled.emplace(path_text(*plain), *item.local_path);
    }

    // Which snapshot items and recorded hashes the walk met.
    std::vector<char> seen(snapshot.items.size(), 0);
    std::unordered_set<const KeyedHash*> walked;
    auto entries = walk_entries(root);
    // Temporary files that a crash left behind, the trash mirror's included.
    for (const auto& entry : entries)
        remove_if_stray_temp_file(entry.path);
    for (auto& entry : entries) {
        fs::path& path = entry.path;
        if (is_in_local_trash(root, path) || !has_importable_name(path) || (entry.is_link && links_outside(path, root)))
            continue;
        // A link is followed only after the check above.
        const auto key = entry.is_link ? regular_file_key(path) : plain_file_key(path);
        if (!key)
            continue;
        ScannedFile file;
        file.text = path_text(path);
        if (auto scaled = unscaled.find(file.text); scaled != unscaled.end())
            file.scaled = scaled->second;
        const auto at = snapshot.by_path.find(file.text);
        const MediaItem* stored = at == snapshot.by_path.end() ? nullptr : &snapshot.items[at->second];
        if (stored)
            seen[at->second] = 1;
        auto recorded = snapshot.hashes.find(path.native());
        if (recorded != snapshot.hashes.end())
            walked.insert(&recorded->second);
        auto hashed = current_hash(path, *key,
                                   recorded == snapshot.hashes.end() ? std::nullopt : std::optional(recorded->second),
                                   file.fresh_hash);
        if (!hashed) {
            plan.failure = std::unexpected(hashed.error());
            return plan;
        }
        file.hashed = std::move(*hashed);
        if (auto rel = relative_path_of(root, path)) {
            file.planned = changed_local_item(snapshot.site, LocalFileFacts::of(path, file.hashed), stored, *rel,
                                              plan.now);
        }
        // An unchanged file whose hash holds leaves nothing to apply.
        if (!file.fresh_hash && !file.scaled && !file.planned)
            continue;
        file.path = std::move(path);
        plan.files.push_back(std::move(file));
    }

    for (std::size_t i = 0; i < snapshot.items.size(); ++i) {
        const MediaItem& item = snapshot.items[i];
        if (!item.local_path || seen[i])
            continue;
        const bool in_trash = is_in_local_trash(root, *item.local_path);
        const auto step = vanished_file_step(item, in_trash, !in_trash && entry_exists(*item.local_path));
        if (step != VanishedFileStep::keep)
            plan.vanished.push_back(PlannedVanish{i, step});
    }

    for (const auto& [path, keyed] : snapshot.hashes) {
        if (walked.contains(&keyed))
            continue;
        if (is_in_local_trash(root, path) && regular_file_key(path))
            continue;
        plan.stale_hashes.push_back(path);
    }
    return plan;
}

// Whether the row kept at `path` is still the one the snapshot read: a
// command that ran in between wins, and its item waits for the next scan.
Result<bool> row_unchanged(Store& store, const ScanSnapshot& snapshot, bool store_moved, const std::string& path)
{
    if (!store_moved)
        return true;
    const MediaItem* stored = snapshot.item_at(path);
    auto now = TRY(store.find_item_by_local_path(snapshot.site.id, path));
    return now ? stored && *now == *stored : !stored;
}

Done apply_vanished(Store& store, const ScanSnapshot& snapshot, bool store_moved, const ScanPlan& plan)
{
    for (const auto& vanished : plan.vanished) {
        MediaItem item = snapshot.items[vanished.index];
        // The file may have come back since the walk.
        if (!TRY(row_unchanged(store, snapshot, store_moved, *item.local_path)) || entry_exists(*item.local_path))
            continue;
        switch (vanished.step) {
        case VanishedFileStep::keep:
            break;
        case VanishedFileStep::forget:
            TRY(store.delete_item(snapshot.site.id, item.id));
            TRY(record_now(store, item, EventType::local_media_removed, item.filename + " was removed locally",
                           plan.now));
            break;
        case VanishedFileStep::await_delete:
            item.local_hash.reset();
            item.local_modified_at.reset();
            clear_accepted_difference(item);
            item.sync_status = SyncStatus::pending_delete;
            item.updated_at = plan.now;
            TRY(store.save_item(item));
            TRY(record_now(store, item, EventType::local_delete_detected,
                           item.filename + " was removed locally and is waiting for WordPress trash confirmation",
                           plan.now));
            break;
        }
    }
    return {};
}

// Applies the plan under the store lock, in one transaction. Only the rows
// that change are touched, and each is checked first when anything was
// written since the snapshot.
Done apply_scan(Store& store, const ScanSnapshot& snapshot, const ScanPlan& plan)
{
    const bool store_moved = store.change_count() != snapshot.changes;
    for (const auto& file : plan.files) {
        if (file.fresh_hash)
            TRY(store.save_file_hash(file.path.native(), file.hashed));
        if (file.scaled) {
            auto outcome = TRY(clear_unscaled_path(store, snapshot.site.id, file.path, fs::path(*file.scaled)));
            if (outcome == UnscaledOutcome::removed)
                continue;
        }
        if (!file.planned || !TRY(row_unchanged(store, snapshot, store_moved, file.text)))
            continue;
        TRY(store.save_item(*file.planned));
        if (!snapshot.item_at(file.text))
            TRY(record_now(store, *file.planned, EventType::local_media_added,
                           "Added " + file.planned->filename + " locally", plan.now));
    }
    TRY(plan.failure);
    TRY(apply_vanished(store, snapshot, store_moved, plan));
    for (const auto& path : plan.stale_hashes)
        TRY(store.delete_file_hash(path));
    return {};
}

Result<std::vector<fs::path>> import_candidates(const std::vector<std::string>& paths, const fs::path& root)
{
    std::vector<fs::path> candidates;
    for (const auto& text : paths) {
        fs::path path = text;
        if (links_outside(path, root))
            continue;
        if (is_existing_folder(path)) {
            for (const auto& entry : walk_files(path))
                if (is_plain_file(entry) && has_importable_name(entry) && !links_outside(entry, root))
                    candidates.push_back(entry);
        } else if (is_plain_file(path) && has_importable_name(path)) {
            candidates.push_back(path);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    if (candidates.empty())
        return fail("No importable media files were found.");
    return candidates;
}

Result<Site> read_site(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    return store->get_site(site_id);
}

Result<std::optional<MediaItem>> find_at(Context& state, const Site& site, const fs::path& path)
{
    auto store = TRY(state.store.lock());
    return store->find_item_by_local_path(site.id, path_text(path));
}

// Where an imported file goes: directly in the sync folder under its own
// name, or the next free numbered one; a file already tracked keeps its
// item's claim to the name.
Result<fs::path> import_target(Context& state, const Site& site, const fs::path& source)
{
    auto store = TRY(state.store.lock());
    auto tracked = TRY(store->find_item_by_local_path(site.id, path_text(source)));
    return unique_local_path(*store, site.id, local_path_for(site.local_root, name_of(source)),
                             tracked ? std::optional<std::string>(tracked->id) : std::nullopt, source);
}

} // namespace

LocalFileFacts LocalFileFacts::of(const fs::path& path, const KeyedHash& hashed)
{
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(hashed.key.modified_ns)));
    return LocalFileFacts{path, hashed.hash, hashed.key.size, format_timestamp(modified)};
}

namespace {

// What a scan sets on an item from its file, besides its time stamps.
struct LocalUpdate {
    std::string local_path;
    std::string filename;
    std::optional<std::string> mime_type;
    AcceptanceOutcome acceptance;
};

LocalUpdate local_update(const LocalFileFacts& file, const MediaItem* stored, const std::string& now)
{
    const SyncStatus status = scan_status(stored, file.hash);
    const Hash remote = stored ? stored->remote_hash : std::nullopt;
    return LocalUpdate{path_text(file.path), name_of(file.path), mime_type_for_path(file.path),
                       keep_accepted_difference(stored, status, file.hash, remote, now)};
}

// Whether `update` changes `stored` in anything but its time stamps: the
// fields `apply_local_update` writes, compared without building the item.
bool changes_item(const Site& site, const LocalFileFacts& file, const MediaItem& stored, const LocalUpdate& update)
{
    const AcceptanceOutcome& acceptance = update.acceptance;
    return stored.site_id != site.id || stored.local_path != update.local_path || !stored.remote_path
           || stored.filename != update.filename || stored.mime_type != update.mime_type
           || stored.filesize != file.size || stored.local_hash != file.hash
           || stored.local_modified_at != file.modified_at || stored.sync_status != acceptance.sync_status
           || stored.ignored_local_hash != acceptance.ignored_local_hash
           || stored.ignored_remote_hash != acceptance.ignored_remote_hash
           || stored.ignored_status != acceptance.ignored_status || stored.ignored_at != acceptance.ignored_at
           || (acceptance.sync_status == SyncStatus::synced && stored.file_hash != file.hash)
           || stored.conflict_state.has_value();
}

MediaItem apply_local_update(const Site& site, const LocalFileFacts& file, const MediaItem* stored,
                             LocalUpdate update, std::string_view rel, const std::string& now)
{
    MediaItem item;
    if (stored) {
        item = *stored;
    } else {
        item.id = new_uuid();
        item.created_at = now;
    }
    item.site_id = site.id;
    item.local_path = std::move(update.local_path);
    if (!item.remote_path)
        item.remote_path = std::string(rel);
    item.filename = std::move(update.filename);
    item.mime_type = std::move(update.mime_type);
    item.filesize = file.size;
    item.local_hash = file.hash;
    item.local_modified_at = file.modified_at;
    apply_acceptance(item, update.acceptance);
    if (item.sync_status == SyncStatus::synced) {
        item.file_hash = file.hash;
        item.last_synced_at = now;
    }
    item.conflict_state.reset();
    item.updated_at = now;
    return item;
}

} // namespace

MediaItem local_item(const Site& site, const LocalFileFacts& file, const MediaItem* stored, std::string_view rel,
                     const std::string& now)
{
    return apply_local_update(site, file, stored, local_update(file, stored, now), rel, now);
}

std::optional<MediaItem> changed_local_item(const Site& site, const LocalFileFacts& file, const MediaItem* stored,
                                            std::string_view rel, const std::string& now)
{
    auto update = local_update(file, stored, now);
    if (stored && !changes_item(site, file, *stored, update))
        return std::nullopt;
    return apply_local_update(site, file, stored, std::move(update), rel, now);
}

Result<MediaItem> merge_local(const Site& site, const fs::path& path, const MediaItem* stored, std::string_view rel)
{
    std::string local = TRY(hash_file(path));
    LocalFileFacts facts{path, std::move(local), orbisle::file_size(path), file_modified_at(path)};
    return local_item(site, facts, stored, rel, now_timestamp());
}

VanishedFileStep vanished_file_step(const MediaItem& item, bool in_trash, bool exists)
{
    if (item.sync_status == SyncStatus::trashed || !item.local_path || in_trash || exists)
        return VanishedFileStep::keep;
    if (!item.wp_attachment_id)
        return VanishedFileStep::forget;
    if (!item.local_hash || item.sync_status == SyncStatus::pending_delete)
        return VanishedFileStep::keep;
    return VanishedFileStep::await_delete;
}

Result<MediaList> scan_local_folder(Context& state, std::string_view site_id,
                                    const std::optional<std::string>& since_version)
{
    return scan_local_folder_with(state, site_id, [] {}, since_version);
}

Result<MediaList> scan_local_folder_with(Context& state, std::string_view site_id,
                                         const std::function<void()>& after_walk,
                                         const std::optional<std::string>& since_version)
{
    ScanSnapshot snapshot;
    {
        auto store = TRY(state.store.lock());
        // One read transaction: the items and hashes are read together.
        TRY(in_batch(*store, [&]() -> Done {
            snapshot = TRY(take_snapshot(*store, site_id));
            return {};
        }));
    }
    // The walk, the reading of changed files and the decisions run without
    // the lock, so other commands are not held up by a large folder.
    auto plan = plan_scan(snapshot);
    after_walk();

    auto store = TRY(state.store.lock());
    // The drive may have gone while the lock was free.
    TRY(require_sync_folder(snapshot.site));
    const std::int64_t before = store->change_count();
    TRY(in_batch(*store, [&] { return apply_scan(*store, snapshot, plan); }));
    if (before == snapshot.changes && store->change_count() == before)
        return list_answer(*store, snapshot.site.id, since_version, std::move(snapshot.items));
    return list_answer(*store, snapshot.site.id, since_version);
}

Result<std::vector<MediaItem>> import_files(Context& state, std::string_view site_id,
                                            const std::vector<std::string>& paths)
{
    Site site = TRY(read_site(state, site_id));
    TRY(prepare_folder(site));
    fs::path root = site.local_root;

    std::vector<MediaItem> imported;
    for (const auto& source : TRY(import_candidates(paths, root))) {
        auto tracked = TRY(find_at(state, site, source));
        fs::path target = TRY(import_target(state, site, source));
        TRY(place_file(source, target, root));

        // A tracked file moved up from a subfolder takes its item along;
        // left behind, the item would look like a deleted file to the next
        // scan (and with trash_remote its attachment would be trashed).
        auto found = TRY(find_at(state, site, target));
        if (!found && tracked && !entry_exists(source))
            found = std::move(tracked);
        auto rel = relative_path_of(root, target).value_or(name_of(target));
        auto item = TRY(merge_local(site, target, found ? &*found : nullptr, rel));
        {
            auto store = TRY(state.store.lock());
            TRY(store->save_item(item));
            if (!found)
                TRY(record_now(*store, item, EventType::local_media_added, "Added " + item.filename + " locally",
                               now_timestamp()));
        }
        imported.push_back(std::move(item));
    }
    return imported;
}

} // namespace orbisle
