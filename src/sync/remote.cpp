#include "sync/remote.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "sync/rules.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t refresh_page_size = 100;

// A vanished attachment count at or above this, when it is also more than
// half of the linked items, is taken for a fault rather than a deletion.
constexpr std::size_t mass_disappearance_minimum = 10;

bool file_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

std::string_view strip_leading_slashes(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    return text;
}

std::optional<std::string> stored_id(const MediaItem* stored)
{
    return stored ? std::optional<std::string>(stored->id) : std::nullopt;
}

// Where the copy of an attachment in the library lives.
Result<fs::path> active_path(Store& store, const Site& site, const MediaItem* stored, std::string_view rel,
                             const std::optional<std::string>& preferred)
{
    fs::path root = site.local_root;
    if (preferred && !is_in_local_trash(root, *preferred))
        return fs::path(*preferred);
    if (stored && stored->local_path && !is_in_local_trash(root, *stored->local_path)
        && file_exists(*stored->local_path))
        return fs::path(*stored->local_path);
    return unique_local_path(store, site.id, local_path_for(root, rel), stored_id(stored), std::nullopt);
}

// Where the copy of an attachment in the WordPress trash lives.
Result<fs::path> trash_target(Store& store, const Site& site, const MediaItem* stored, std::string_view rel,
                              const std::optional<std::string>& preferred)
{
    fs::path root = site.local_root;
    if (preferred && is_in_local_trash(root, *preferred))
        return fs::path(*preferred);
    if (stored && stored->local_path && is_in_local_trash(root, *stored->local_path))
        return fs::path(*stored->local_path);
    return unique_local_path(store, site.id, trash_path_for(root, rel), stored_id(stored), std::nullopt);
}

Result<fs::path> final_path(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                            const std::optional<std::string>& preferred)
{
    fs::path root = site.local_root;
    std::string_view rel = strip_leading_slashes(remote.relative_path);
    fs::path active = TRY(active_path(store, site, stored, rel, preferred));

    if (remote.status != RemoteStatus::trash) {
        // Restored in WordPress: bring the copy back out of the trash mirror.
        if (stored && stored->local_path && is_in_local_trash(root, *stored->local_path)
            && file_exists(*stored->local_path)) {
            auto moved = TRY(move_file(*stored->local_path, active));
            return moved ? *moved : active;
        }
        return active;
    }

    fs::path trash = TRY(trash_target(store, site, stored, rel, preferred));
    std::optional<fs::path> source;
    if (stored && stored->local_path && file_exists(*stored->local_path))
        source = fs::path(*stored->local_path);
    else if (file_exists(active))
        source = active;
    if (!source)
        return trash;
    if (is_in_local_trash(root, *source))
        return *source;
    auto moved = TRY(move_file(*source, trash));
    return moved ? *moved : trash;
}

std::optional<std::pair<EventType, std::string>> remote_event_for(const MediaItem* stored, bool had_items,
                                                                    const MediaItem& item)
{
    bool now_trashed = item.sync_status == SyncStatus::trashed;
    if (stored && stored->sync_status != SyncStatus::trashed && now_trashed)
        return std::pair{EventType::remote_trashed_detected, item.filename + " was moved to WordPress Trash"};
    if (stored && stored->sync_status == SyncStatus::trashed && !now_trashed)
        return std::pair{EventType::remote_restored_detected, item.filename + " was restored from WordPress Trash"};
    if (!stored && had_items)
        return std::pair{EventType::remote_media_added, "Found new WordPress media " + item.filename};
    return std::nullopt;
}

Done record_at(Store& store, const MediaItem& item, EventType type, std::string message,
               const std::string& time)
{
    TRY(store.record_event(item.site_id, item.id, type, EventStatus::success, std::move(message), time));
    return {};
}

// Attachments that are in neither list were deleted permanently in
// WordPress (or became invisible to this user). Runs only after both lists
// were read completely.
Done detect_permanent_deletes(Store& store, const Site& site, const std::unordered_set<std::int64_t>& seen)
{
    std::string now = now_timestamp();
    auto settings = TRY(store.get_settings(site.id));
    auto items = TRY(store.list_items(site.id));
    fs::path root = site.local_root;

    std::size_t linked = 0;
    std::size_t vanished = 0;
    for (const auto& item : items) {
        if (!item.wp_attachment_id)
            continue;
        ++linked;
        if (!seen.contains(*item.wp_attachment_id))
            ++vanished;
    }
    // Most of the library gone at once is a plugin fault, a user without
    // rights or a restored backup far more often than a real purge: keep
    // every copy and let the user confirm.
    bool mass_disappearance = vanished >= mass_disappearance_minimum && vanished * 2 > linked;
    const RemoteDeleteBehavior behavior =
        mass_disappearance ? RemoteDeleteBehavior::ask : settings.remote_delete_behavior;

    for (auto& item : items) {
        if (!item.wp_attachment_id || seen.contains(*item.wp_attachment_id))
            continue;
        bool has_path = item.local_path.has_value();
        bool in_trash = has_path && is_in_local_trash(root, *item.local_path);
        bool exists = has_path && file_exists(*item.local_path);

        if (!has_path || (!in_trash && !exists) || (in_trash && !exists)) {
            TRY(store.delete_item(site.id, item.id));
            if (in_trash)
                TRY(record_at(store, item, EventType::remote_permanent_delete_detected,
                              "Removed local trash mirror for " + item.filename + " after WordPress permanent delete",
                              now));
            else
                TRY(record_at(store, item, EventType::remote_permanent_delete_detected,
                              "Removed " + item.filename + " because the WordPress attachment no longer exists",
                              now));
            continue;
        }
        if (in_trash && !mass_disappearance) {
            TRY(remove_file_in_root(site, *item.local_path));
            TRY(store.delete_item(site.id, item.id));
            TRY(record_at(store, item, EventType::remote_permanent_delete_detected,
                          "Removed local trash mirror for " + item.filename + " after WordPress permanent delete",
                          now));
            continue;
        }

        fs::path path = *item.local_path;
        auto local = TRY(hash_file(path));
        if (behavior == RemoteDeleteBehavior::delete_local) {
            TRY(remove_file_in_root(site, path));
            TRY(store.delete_item(site.id, item.id));
            TRY(record_at(store, item, EventType::remote_permanent_delete_detected,
                          "Deleted local copy of " + item.filename + " after WordPress permanent delete", now));
            continue;
        }
        bool keep_local = behavior == RemoteDeleteBehavior::keep_local;
        clear_remote_side(item);
        clear_accepted_difference(item);
        item.file_hash.reset();
        item.last_synced_at.reset();
        item.conflict_state.reset();
        item.local_hash = local;
        item.filesize = orbisle::file_size(path);
        item.local_modified_at = file_modified_at(path);
        item.sync_status = keep_local ? SyncStatus::pending_upload : SyncStatus::deleted_on_remote;
        item.updated_at = now;
        TRY(store.save_item(item));
        TRY(record_at(store, item, EventType::remote_permanent_delete_detected,
                      item.filename + " was permanently deleted in WordPress; kept local copy"
                          + (keep_local ? " as local only" : " for confirmation"),
                      now));
    }
    return {};
}

Result<Site> read_site(Context& state, std::string_view site_id)
{
    auto store = TRY(state.store.lock());
    return store->get_site(site_id);
}

} // namespace

Result<MediaItem> merge_remote(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path)
{
    std::string now = now_timestamp();
    fs::path path = TRY(final_path(store, site, stored, remote, preferred_path));
    bool exists = file_exists(path);

    Hash local;
    std::optional<std::string> local_modified;
    if (exists) {
        local = TRY(hash_file(path));
        local_modified = file_modified_at(path);
    } else if (stored) {
        local = stored->local_hash;
    }
    const Hash& remote_hash = remote.hash;
    Hash base = stored ? stored->file_hash : std::nullopt;

    SyncStatus status =
        merge_status(stored, exists ? LocalFile::present : LocalFile::missing, local, remote_hash, base);
    if (remote.status == RemoteStatus::trash)
        status = SyncStatus::trashed;
    auto acceptance = keep_accepted_difference(stored, status, local, remote_hash, now);

    MediaItem item;
    item.id = stored ? stored->id : new_uuid();
    item.site_id = site.id;
    item.wp_attachment_id = remote.id;
    item.local_path = path_text(path);
    item.remote_path = remote.relative_path;
    item.remote_url = remote.url;
    item.thumbnail_url = remote.thumbnail_url;
    item.filename = remote.filename;
    item.mime_type = remote.mime_type;
    item.filesize = remote.filesize;
    item.alt_text = remote.alt_text;
    item.caption = remote.caption;
    item.description = remote.description;
    item.width = remote.width;
    item.height = remote.height;
    item.remote_modified_at = remote.modified_at;
    item.remote_hash = remote_hash;
    item.local_hash = local;
    item.local_modified_at = local_modified;
    apply_acceptance(item, acceptance);
    if (item.sync_status == SyncStatus::synced) {
        item.file_hash = remote_hash ? remote_hash : local;
        item.last_synced_at = now;
    } else if (item.sync_status == SyncStatus::trashed) {
        // The copy in the trash mirror may be an older version or a local
        // edit: the base moves only when both sides are known to match, so a
        // restore never mistakes one side's change for the other's.
        const bool same = local && remote_hash && *local == *remote_hash;
        item.file_hash = same ? remote_hash : base;
        item.last_synced_at = now;
    } else {
        item.file_hash = base;
        item.last_synced_at = stored ? stored->last_synced_at : std::nullopt;
    }
    item.conflict_state.reset();
    // The store keeps an item's first created_at; the answer must say the same.
    item.created_at = stored ? stored->created_at : now;
    item.updated_at = now;

    // A local-only item that held this path is superseded by the attachment.
    auto holder = TRY(store.find_item_by_local_path(site.id, *item.local_path));
    if (holder && holder->id != item.id && !holder->wp_attachment_id)
        TRY(store.delete_item(site.id, holder->id));
    return item;
}

Result<MediaItem> apply_remote(Context& state, const Site& site, const MediaItem& item, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path)
{
    auto store = TRY(state.store.lock());
    // A stored item (every stored item has its creation time) must still be
    // as the caller read it; a new one has nothing to compare with.
    if (!item.created_at.empty())
        TRY(check_unchanged(*store, item));
    auto merged = TRY(merge_remote(*store, site, &item, remote, preferred_path));
    TRY(store->save_item(merged));
    return merged;
}

Result<std::vector<MediaItem>> refresh_remote_media(Context& state, std::string_view site_id)
{
    TRY(require_sync_folder(TRY(read_site(state, site_id))));
    auto access = TRY(load_site_access(state, site_id));
    const Site& site = access.site;
    PluginClient client(state.http());

    bool had_items = false;
    {
        auto store = TRY(state.store.lock());
        had_items = !TRY(store->list_items(site.id)).empty();
    }

    std::unordered_set<std::int64_t> seen;
    for (RemoteStatus status : all_words<RemoteStatus>()) {
        std::uint32_t page = 1;
        bool more = true;
        do {
            auto answer = TRY(client.list_media_page(site.url, site.username, access.password, page,
                                                     refresh_page_size, status));
            more = TRY(another_media_page(page, refresh_page_size, answer.items.size(), answer.pagination));
            auto store = TRY(state.store.lock());
            // The drive may have gone away while the page was in flight.
            TRY(require_sync_folder(site));
            TRY(in_batch(*store, [&]() -> Done {
                for (const auto& remote : answer.items) {
                    seen.insert(remote.id);
                    auto found = TRY(store->find_item_by_attachment(site.id, remote.id));
                    const MediaItem* stored = found ? &*found : nullptr;
                    auto item = TRY(merge_remote(*store, site, stored, remote, std::nullopt));
                    auto event = remote_event_for(stored, had_items, item);
                    TRY(store->save_item(item));
                    if (event)
                        TRY(store->record_event(site.id, item.id, event->first, EventStatus::success,
                                                std::move(event->second), now_timestamp()));
                }
                return {};
            }));
            ++page;
        } while (more);
    }

    auto store = TRY(state.store.lock());
    TRY(require_sync_folder(site));
    TRY(in_batch(*store, [&] { return detect_permanent_deletes(*store, site, seen); }));
    return store->list_items(site.id);
}

} // namespace orbisle
