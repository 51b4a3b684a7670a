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
#include "sync/refresh_reports.hpp"
#include "sync/rules.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"

#include <algorithm>
#include <set>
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
Done create_trash_folder(const Site& site)
{
    std::error_code error;
    fs::create_directories(fs::path(site.local_root) / trash_folder_name, error);
    if (error)
        return fail(os_error_text(error));
    return {};
}

Done prepare_folder(const Site& site)
{
    TRY(require_sync_folder(site));
    return create_trash_folder(site);
}

Done record_now(Store& store, const MediaItem& item, EventType type, std::string message,
                const std::string& time)
{
    TRY(store.record_event(item.site_id, item.id, type, EventStatus::success, std::move(message), time));
    return {};
}

std::string could_not_read(const fs::path& path, const std::string& reason)
{
    return "Could not read " + path_text(path) + ": " + reason;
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
    // The site's list version the items are read at.
    std::string version;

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
    // Files and folders that could not be read: their items stay as they
    // are, and each is named in the activity log once.
    std::vector<std::string> problems;
    // Files the next scan must look at whatever happens meanwhile: a hash
    // read too soon after the file's last change to be trusted yet, a file
    // that could not be read.
    std::vector<fs::path> look_again;
};

Result<ScanSnapshot> take_snapshot(Store& store, std::string_view site_id)
{
    ScanSnapshot snapshot;
    snapshot.site = TRY(store.get_site(site_id));
    MediaList list = TRY(store.list_items_since(snapshot.site.id, {}));
    snapshot.version = std::move(list.changes->version);
    snapshot.items = std::move(list);
    snapshot.site = TRY(recognise_sync_folder(store, std::move(snapshot.site), snapshot.items));
    TRY(create_trash_folder(snapshot.site));
    for (auto& [path, keyed] : TRY(store.list_file_hashes_under(fs::path(snapshot.site.local_root).native())))
        snapshot.hashes.emplace(std::move(path), std::move(keyed));
    for (std::size_t i = 0; i < snapshot.items.size(); ++i)
        if (snapshot.items[i].local_path)
            snapshot.by_path.emplace(*snapshot.items[i].local_path, i);
    return snapshot;
}

// Whether the walk enters the folder holding `path`: no folder on the way
// down from `root` is hidden or a link.
bool walk_reaches(const fs::path& root, const fs::path& path)
{
    const auto rel = path.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..")
        return false;
    fs::path folder = root;
    for (auto part = rel.begin(); part != rel.end() && std::next(part) != rel.end(); ++part) {
        if (part->native().starts_with('.'))
            return false;
        folder /= *part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(folder, error)))
            return false;
    }
    return true;
}

// The walk, the hashing and the decisions, without the store lock: a whole
// walk, or a look at the paths a watcher named, deciding each path exactly
// as the whole walk would.
class ScanPlanner {
public:
    explicit ScanPlanner(const ScanSnapshot& snapshot)
        : m_snapshot(snapshot), m_root(snapshot.site.local_root), m_seen(snapshot.items.size(), 0)
    {
        m_plan.now = now_timestamp();
        // The plain-named originals beside linked "-scaled" images, with the
        // scaled file they must duplicate to be removed.
        for (const auto& item : snapshot.items) {
            if (!item.wp_attachment_id || !item.local_path)
                continue;
            if (auto plain = unscaled_path(*item.local_path))
                m_unscaled.emplace(path_text(*plain), *item.local_path);
        }
    }

    ScanPlan walk_everything()
    {
        for (auto& entry : walk(m_root))
            remove_if_stray_temp_file(entry.path);
        for (auto& entry : m_entries)
            consider(std::move(entry.path), entry.is_link);
        for (std::size_t i = 0; i < m_snapshot.items.size(); ++i)
            if (m_snapshot.items[i].local_path && !m_seen[i])
                check_vanished(i);
        for (const auto& [path, keyed] : m_snapshot.hashes)
            if (!m_walked.contains(&keyed))
                check_stale(path);
        return std::move(m_plan);
    }

    // Looks at `entries`, walks `new_folders` and checks what is recorded
    // below them and below `gone_folders` (all relative to the folder), and
    // looks at `paths` (the files of rows other commands changed).
    ScanPlan look_at_changes(const FolderChanges& changes, const std::vector<std::string>& paths)
    {
        std::set<std::string> targets(paths.begin(), paths.end());
        for (const auto& rel : changes.entries)
            targets.insert(path_text(m_root / rel));
        auto below = [&](const fs::path& folder) {
            for (const auto& item : m_snapshot.items)
                if (item.local_path && starts_with_components(*item.local_path, folder))
                    targets.insert(*item.local_path);
            for (const auto& [path, keyed] : m_snapshot.hashes)
                if (starts_with_components(path, folder))
                    targets.insert(path);
        };
        std::set<std::string> considered;
        for (const auto& rel : changes.new_folders) {
            const fs::path folder = m_root / rel;
            below(folder);
            if (!walk_reaches(m_root, folder / "entry"))
                continue;
            for (auto& entry : walk(folder)) {
                considered.insert(path_text(entry.path));
                consider(std::move(entry.path), entry.is_link);
            }
        }
        for (const auto& rel : changes.gone_folders)
            below(m_root / rel);
        // A "-scaled" image and its plain-named original are decided
        // together.
        for (const auto& target : std::vector<std::string>(targets.begin(), targets.end())) {
            if (auto plain = unscaled_path(target))
                targets.insert(path_text(*plain));
            if (auto scaled = m_unscaled.find(target); scaled != m_unscaled.end())
                targets.insert(scaled->second);
        }
        for (const auto& target : targets)
            if (!considered.contains(target))
                look_at_one(target);
        return std::move(m_plan);
    }

private:
    std::vector<WalkedEntry>& walk(const fs::path& folder)
    {
        std::vector<WalkProblem> unlisted;
        m_entries = walk_entries(folder, &unlisted);
        for (const auto& problem : unlisted)
            m_plan.problems.push_back(could_not_read(problem.path, os_error_text(problem.error)));
        return m_entries;
    }

    void look_at_one(const fs::path& path)
    {
        std::error_code error;
        const auto status = fs::symlink_status(path, error);
        if (!error && walk_reaches(m_root, path) && consider(path, fs::is_symlink(status)))
            return;
        // Not met, as by a walk that did not list it.
        if (auto at = m_snapshot.by_path.find(path_text(path)); at != m_snapshot.by_path.end() && !m_seen[at->second])
            check_vanished(at->second);
        if (auto recorded = m_snapshot.hashes.find(path.native());
            recorded != m_snapshot.hashes.end() && !m_walked.contains(&recorded->second))
            check_stale(recorded->first);
    }

    // One entry the walk listed; whether it was met (a file the scan
    // tracks, or could not read).
    bool consider(fs::path path, bool is_link)
    {
        if (is_in_local_trash(m_root, path) || !has_importable_name(path) || (is_link && links_outside(path, m_root)))
            return false;
        // A link is followed only after the check above.
        const auto key = is_link ? regular_file_key(path) : plain_file_key(path);
        if (!key)
            return false;
        ScannedFile file;
        file.text = path_text(path);
        if (auto scaled = m_unscaled.find(file.text); scaled != m_unscaled.end())
            file.scaled = scaled->second;
        const auto at = m_snapshot.by_path.find(file.text);
        const MediaItem* stored = at == m_snapshot.by_path.end() ? nullptr : &m_snapshot.items[at->second];
        if (stored)
            m_seen[at->second] = 1;
        auto recorded = m_snapshot.hashes.find(path.native());
        if (recorded != m_snapshot.hashes.end())
            m_walked.insert(&recorded->second);
        auto hashed = current_hash(path, *key,
                                   recorded == m_snapshot.hashes.end() ? std::nullopt
                                                                       : std::optional(recorded->second),
                                   file.fresh_hash);
        if (!hashed) {
            // Gone since the walk listed it: the item is handled as a
            // vanished file. Any other failure leaves the item as it is.
            if (look_at(path).presence == Presence::absent) {
                if (stored)
                    m_seen[at->second] = 0;
                if (recorded != m_snapshot.hashes.end())
                    m_walked.erase(&recorded->second);
                return false;
            }
            m_plan.problems.push_back(could_not_read(path, hashed.error().message));
            m_plan.look_again.push_back(path.lexically_relative(m_root));
            return true;
        }
        file.hashed = std::move(*hashed);
        // Read again at every scan until the hash can be trusted.
        if (file.fresh_hash && !recorded_hash_holds(file.hashed, file.hashed.key))
            m_plan.look_again.push_back(path.lexically_relative(m_root));
        if (auto rel = relative_path_of(m_root, path)) {
            file.planned = changed_local_item(m_snapshot.site, LocalFileFacts::of(path, file.hashed), stored, *rel,
                                              m_plan.now);
        }
        // An unchanged file whose hash holds leaves nothing to apply.
        if (!file.fresh_hash && !file.scaled && !file.planned)
            return true;
        file.path = std::move(path);
        m_plan.files.push_back(std::move(file));
        return true;
    }

    void check_vanished(std::size_t index)
    {
        const MediaItem& item = m_snapshot.items[index];
        const bool in_trash = is_in_local_trash(m_root, *item.local_path);
        Look look;
        if (!in_trash)
            look = look_at(*item.local_path);
        // A file that cannot be looked at is not a file that is gone.
        if (look.presence == Presence::unknown) {
            m_plan.problems.push_back(could_not_read(*item.local_path, os_error_text(look.error)));
            return;
        }
        const auto step = vanished_file_step(item, in_trash, look.presence == Presence::present);
        if (step != VanishedFileStep::keep)
            m_plan.vanished.push_back(PlannedVanish{index, step});
    }

    void check_stale(const std::string& path)
    {
        if (is_in_local_trash(m_root, path) && regular_file_key(path))
            return;
        m_plan.stale_hashes.push_back(path);
    }

    const ScanSnapshot& m_snapshot;
    const fs::path m_root;
    ScanPlan m_plan;
    std::unordered_map<std::string, std::string> m_unscaled;
    // Which snapshot items and recorded hashes the walk met.
    std::vector<char> m_seen;
    std::unordered_set<const KeyedHash*> m_walked;
    std::vector<WalkedEntry> m_entries;
};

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

// Whether the rows of the site changed since the version the list was read
// at (`list_items_since`'s answer to that version).
bool rows_changed(const MediaList& since)
{
    return since.changes->full || !since.empty() || !since.changes->removed.empty();
}

// The paths of the rows in `since`: those they hold now and those they held
// as the scan last left them (a row that moved or went is also looked at
// where it was).
std::vector<std::string> paths_of(const MediaList& since, const std::unordered_map<std::string, std::string>& held)
{
    std::vector<std::string> paths;
    auto add_held = [&](const std::string& id) {
        if (auto found = held.find(id); found != held.end())
            paths.push_back(found->second);
    };
    for (const auto& item : since) {
        if (item.local_path)
            paths.push_back(*item.local_path);
        add_held(item.id);
    }
    for (const auto& id : since.changes->removed)
        add_held(id);
    return paths;
}

// Brings the held paths up to the rows in `since`.
void hold_paths(std::unordered_map<std::string, std::string>& held, const MediaList& since)
{
    for (const auto& item : since) {
        if (item.local_path)
            held.insert_or_assign(item.id, *item.local_path);
        else
            held.erase(item.id);
    }
    for (const auto& id : since.changes->removed)
        held.erase(id);
}

// What an apply did to the rows, by item id (the local path the row holds
// now, or nothing for a row it deleted), and the paths it left to the next
// scan because another command changed their rows meanwhile.
struct Applied {
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    std::vector<std::string> left;
};

Done apply_vanished(Store& store, const ScanSnapshot& snapshot, bool store_moved, const ScanPlan& plan,
                    Applied& applied)
{
    for (const auto& vanished : plan.vanished) {
        MediaItem item = snapshot.items[vanished.index];
        // The file may have come back since the walk (or can no longer be
        // looked at).
        if (!TRY(row_unchanged(store, snapshot, store_moved, *item.local_path))
            || look_at(*item.local_path).presence != Presence::absent) {
            applied.left.push_back(*item.local_path);
            continue;
        }
        switch (vanished.step) {
        case VanishedFileStep::keep:
            break;
        case VanishedFileStep::forget:
            TRY(store.delete_item(snapshot.site.id, item.id));
            TRY(record_now(store, item, EventType::local_media_removed, item.filename + " was removed locally",
                           plan.now));
            applied.rows.emplace_back(item.id, std::nullopt);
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
            applied.rows.emplace_back(item.id, item.local_path);
            break;
        }
    }
    return {};
}

// Applies the plan under the store lock, in one transaction. Only the rows
// that change are touched, and each is checked first when another command
// wrote the site's rows since the snapshot (`store_moved`).
Done apply_scan(Store& store, const ScanSnapshot& snapshot, const ScanPlan& plan, bool store_moved,
                Applied& applied)
{
    for (const auto& file : plan.files) {
        if (file.fresh_hash)
            TRY(store.save_file_hash(file.path.native(), file.hashed));
        if (file.scaled) {
            auto outcome = TRY(clear_unscaled_path(store, snapshot.site.id, file.path, fs::path(*file.scaled)));
            if (outcome == UnscaledOutcome::removed) {
                if (const MediaItem* holder = snapshot.item_at(file.text))
                    applied.rows.emplace_back(holder->id, std::nullopt);
                continue;
            }
        }
        if (!file.planned)
            continue;
        if (!TRY(row_unchanged(store, snapshot, store_moved, file.text))) {
            applied.left.push_back(file.text);
            continue;
        }
        TRY(store.save_item(*file.planned));
        if (!snapshot.item_at(file.text))
            TRY(record_now(store, *file.planned, EventType::local_media_added,
                           "Added " + file.planned->filename + " locally", plan.now));
        applied.rows.emplace_back(file.planned->id, file.planned->local_path);
    }
    for (const auto& problem : plan.problems)
        if (first_report(snapshot.site.id, problem))
            TRY(store.record_event(snapshot.site.id, std::nullopt, EventType::local_media_added, EventStatus::error,
                                   problem, plan.now));
    TRY(apply_vanished(store, snapshot, store_moved, plan, applied));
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
    std::optional<std::string> conflict_state;
};

LocalUpdate local_update(const LocalFileFacts& file, const MediaItem* stored, const std::string& now)
{
    const SyncStatus status = scan_status(stored, file.hash);
    const Hash remote = stored ? stored->remote_hash : std::nullopt;
    // A copy kept back from the WordPress trash stays marked as such.
    std::optional<std::string> conflict_state;
    if (stored && is_kept_from_trash(*stored))
        conflict_state = stored->conflict_state;
    return LocalUpdate{path_text(file.path), name_of(file.path), mime_type_for_path(file.path),
                       keep_accepted_difference(stored, status, file.hash, remote, now), std::move(conflict_state)};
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
           || stored.conflict_state != update.conflict_state;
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
    item.conflict_state = std::move(update.conflict_state);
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
    // Its attachment is in the WordPress trash already: nothing to confirm.
    if (is_kept_from_trash(item))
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

namespace {

// The scan itself; the site's list when the scan read it and it is still
// current, otherwise nothing (the caller lists the items).
Result<std::optional<std::vector<MediaItem>>> scan_changes(Context& state, std::string_view site_id,
                                                           const std::function<void()>& after_walk)
{
    Site site;
    {
        auto store = TRY(state.store.lock());
        site = TRY(store->get_site(site_id));
    }
    const auto watch = state.folder_watches.of(site.id, site.local_root);
    std::lock_guard scanning(watch->scanning);
    if (!watch->watcher)
        watch->watcher = FolderWatcher::start(watch->root, watch->options);
    FolderWatcher& watcher = *watch->watcher;
    // Outside the store lock: setting the watches up again lists every
    // folder.
    const FolderChanges changes = watcher.take_changes();
    // A folder that is not recognised as the site's at once (its marker is
    // gone, or it is missing) is settled by a whole scan, which puts the
    // marker back or refuses.
    const bool recognised = require_sync_folder(site).has_value();
    if (changes.nothing() && recognised && watch->version) {
        bool moved = true;
        {
            auto store = TRY(state.store.lock());
            moved = rows_changed(TRY(store->list_items_since(site.id, *watch->version)));
        }
        if (!moved) {
            // Nothing changed in the folder or in the site's rows since the
            // last scan: nothing to look at.
            after_walk();
            watcher.mark_synced();
            return std::nullopt;
        }
    }

    ScanSnapshot snapshot;
    // The site's rows other commands changed since the last scan.
    std::optional<MediaList> moved;
    {
        auto store = TRY(state.store.lock());
        // One read transaction: the items, the hashes and the changes are
        // read together.
        TRY(in_batch(*store, [&]() -> Done {
            snapshot = TRY(take_snapshot(*store, site_id));
            if (watch->version)
                moved = TRY(store->list_items_since(site_id, *watch->version));
            return {};
        }));
    }
    const bool whole = changes.full_walk || !recognised || !moved || moved->changes->full;
    // The walk, the reading of changed files and the decisions run without
    // the lock, so other commands are not held up by a large folder.
    ScanPlanner planner(snapshot);
    auto plan = whole ? planner.walk_everything() : planner.look_at_changes(changes, paths_of(*moved, watch->paths));
    after_walk();

    auto store = TRY(state.store.lock());
    // The drive may have gone while the lock was free.
    TRY(require_sync_folder(snapshot.site));
    MediaList meanwhile;
    Applied applied;
    std::string version;
    TRY(in_batch(*store, [&]() -> Done {
        meanwhile = TRY(store->list_items_since(site_id, snapshot.version));
        TRY(apply_scan(*store, snapshot, plan, rows_changed(meanwhile), applied));
        version = TRY(store->list_version(site_id));
        return {};
    }));

    // Applied: the folder is as the watcher last said, apart from what the
    // next scan must look at again.
    watcher.mark_synced();
    const fs::path root = snapshot.site.local_root;
    for (auto& path : plan.look_again)
        watcher.look_again(std::move(path));
    for (const auto& path : applied.left)
        watcher.look_again(fs::path(path).lexically_relative(root));
    if (whole) {
        watch->paths.clear();
        for (const auto& item : snapshot.items)
            if (item.local_path)
                watch->paths.emplace(item.id, *item.local_path);
    } else {
        hold_paths(watch->paths, *moved);
    }
    // Rows another command wrote after the snapshot are looked at by the
    // next scan, where they are now and where they were.
    if (meanwhile.changes->full) {
        watch->version.reset();
        return std::nullopt;
    }
    for (const auto& path : paths_of(meanwhile, watch->paths))
        watcher.look_again(fs::path(path).lexically_relative(root));
    for (const auto& [id, path] : applied.rows) {
        if (path)
            watch->paths.insert_or_assign(id, *path);
        else
            watch->paths.erase(id);
    }
    hold_paths(watch->paths, meanwhile);
    watch->version = std::move(version);

    if (applied.rows.empty() && !rows_changed(meanwhile))
        return std::move(snapshot.items);
    return std::nullopt;
}

} // namespace

Done scan_local_changes(Context& state, std::string_view site_id)
{
    TRY(scan_changes(state, site_id, [] {}));
    return {};
}

Result<MediaList> scan_local_folder_with(Context& state, std::string_view site_id,
                                         const std::function<void()>& after_walk,
                                         const std::optional<std::string>& since_version)
{
    auto scanned = TRY(scan_changes(state, site_id, after_walk));
    if (scanned)
        return list_answer(state, site_id, since_version, std::move(*scanned));
    auto store = TRY(state.store.lock());
    return list_answer(*store, site_id, since_version);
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
