#include "sync/local_scan.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/mime.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "files/walk.hpp"
#include "sync/rules.hpp"
#include "sync/sync_support.hpp"

#include <algorithm>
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

Done scan_files(Store& store, const Site& site)
{
    fs::path root = site.local_root;
    auto items = TRY(store.list_items(site.id));

    // The plain-named originals beside linked "-scaled" images, with the
    // scaled file they must duplicate to be removed.
    std::unordered_map<std::string, std::string> unscaled;
    for (const auto& item : items) {
        if (!item.wp_attachment_id || !item.local_path)
            continue;
        if (auto plain = unscaled_path(*item.local_path))
            unscaled.emplace(path_text(*plain), *item.local_path);
    }

    std::unordered_set<std::string> seen;
    const auto entries = walk_files(root);
    // Temporary files that a crash left behind, the trash mirror's included.
    for (const auto& path : entries)
        remove_if_stray_temp_file(path);
    for (const auto& path : entries) {
        if (is_in_local_trash(root, path) || !is_plain_file(path) || !has_importable_name(path) ||
            links_outside(path, root))
            continue;
        std::string text = path_text(path);
        if (auto scaled = unscaled.find(text); scaled != unscaled.end()) {
            auto outcome = TRY(clear_unscaled_path(store, site.id, path, fs::path(scaled->second)));
            if (outcome == UnscaledOutcome::removed)
                continue;
        }
        seen.insert(text);
        auto rel = relative_path_of(root, path);
        if (!rel)
            continue;
        auto found = TRY(store.find_item_by_local_path(site.id, text));
        auto item = TRY(merge_local(site, path, found ? &*found : nullptr, *rel));
        TRY(store.save_item(item));
        if (!found)
            TRY(record_now(store, item, EventType::local_media_added, "Added " + item.filename + " locally",
                           now_timestamp()));
    }

    std::string now = now_timestamp();
    for (auto& item : TRY(store.list_items(site.id))) {
        if (item.sync_status == SyncStatus::trashed || !item.local_path || is_in_local_trash(root, *item.local_path)
            || seen.contains(*item.local_path) || entry_exists(*item.local_path))
            continue;
        if (!item.wp_attachment_id) {
            TRY(store.delete_item(site.id, item.id));
            TRY(record_now(store, item, EventType::local_media_removed, item.filename + " was removed locally",
                           now));
            continue;
        }
        if (!item.local_hash || item.sync_status == SyncStatus::pending_delete)
            continue;
        item.local_hash.reset();
        item.local_modified_at.reset();
        clear_accepted_difference(item);
        item.sync_status = SyncStatus::pending_delete;
        item.updated_at = now;
        TRY(store.save_item(item));
        TRY(record_now(store, item, EventType::local_delete_detected,
                       item.filename + " was removed locally and is waiting for WordPress trash confirmation", now));
    }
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

Result<MediaItem> merge_local(const Site& site, const fs::path& path, const MediaItem* stored, std::string_view rel)
{
    std::string local = TRY(hash_file(path));
    std::string now = now_timestamp();
    const SyncStatus status = scan_status(stored, local);
    const Hash remote = stored ? stored->remote_hash : std::nullopt;
    auto acceptance = keep_accepted_difference(stored, status, local, remote, now);

    MediaItem item;
    if (stored) {
        item = *stored;
    } else {
        item.id = new_uuid();
        item.created_at = now;
    }
    item.site_id = site.id;
    item.local_path = path_text(path);
    if (!item.remote_path)
        item.remote_path = std::string(rel);
    item.filename = name_of(path);
    item.mime_type = mime_type_for_path(path);
    item.filesize = orbisle::file_size(path);
    item.local_hash = local;
    item.local_modified_at = file_modified_at(path);
    apply_acceptance(item, acceptance);
    if (item.sync_status == SyncStatus::synced) {
        item.file_hash = local;
        item.last_synced_at = now;
    }
    item.conflict_state.reset();
    item.updated_at = now;
    return item;
}

Result<std::vector<MediaItem>> scan_local_folder(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    auto site = TRY(store->get_site(site_id));
    TRY(prepare_folder(site));
    TRY(in_batch(*store, [&] { return scan_files(*store, site); }));
    return store->list_items(site.id);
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
