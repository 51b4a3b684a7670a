#include "sync/trash.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "sync/downloads.hpp"
#include "sync/remote.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

namespace orbisle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_linked_message = "This item is not linked to a WordPress attachment.";

bool file_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

bool has_local_copy(const MediaItem& item)
{
    return item.local_path && file_exists(*item.local_path);
}

// The item's local copy, hashed now, when there is one. It may be deleted
// with its item only while it holds content the item knows (what was last
// read from the file, agreed on or reported by WordPress): anything else was
// saved after the user last saw the item and is not what they chose to
// delete. Fails, naming the file, otherwise.
Result<std::optional<KeyedHash>> known_local_copy(const MediaItem& item, std::string_view kept)
{
    if (!item.local_path || !entry_exists(*item.local_path))
        return std::nullopt;
    auto copy = TRY(hash_file_keyed(*item.local_path));
    for (const auto& known : {item.local_hash, item.file_hash, item.remote_hash})
        if (known && *known == copy.hash)
            return copy;
    return fail("The local copy of " + item.filename + " has changed since it was last synced, so " +
                std::string(kept) + ". Check the file first: move it elsewhere to keep it, or delete it yourself.");
}

// Puts the file of a trashed attachment that had no local copy into the
// trash mirror and answers the path it now has. A failed download leaves it
// without a local copy: the trash itself still succeeded.
Result<std::optional<std::string>> mirror_into_trash(Context& state, const Site& site, const MediaItem& item,
                                                     const RemoteMediaItem& answer)
{
    fs::path target;
    {
        auto store = TRY(state.store.lock());
        target = TRY(unique_local_path(*store, site.id, trash_path_for(site.local_root, answer.relative_path),
                                       item.id, std::nullopt));
    }
    if (!download_by_url(state, FetchRule::for_site(site.url), answer.url, target, answer.hash))
        return std::nullopt;
    return path_text(target);
}

} // namespace

Result<MediaItem> delete_remote(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    TRY(require_sync_folder(access.site));
    const auto& item = access.item;
    if (!item.wp_attachment_id)
        return fail(std::string(not_linked_message));

    PluginClient client = state.plugin();
    auto answer = TRY(client.trash_attachment(access.site.url, access.site.username, access.password,
                                              *item.wp_attachment_id));

    std::optional<std::string> mirrored;
    if (!has_local_copy(item) && answer.status == RemoteStatus::trash && !answer.url.empty())
        mirrored = TRY(mirror_into_trash(state, access.site, item, answer));

    // A local copy outside the trash mirror is moved into it by the merge.
    auto updated = TRY(apply_remote(state, access.site, item, answer, mirrored));

    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::remote_trashed, "Moved " + updated.filename + " to trash"));
    return updated;
}

Result<MediaItem> restore_remote(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    TRY(require_sync_folder(access.site));
    const auto& site = access.site;
    const auto& item = access.item;
    if (!item.wp_attachment_id)
        return fail(std::string(not_linked_message));

    PluginClient client = state.plugin();
    auto answer = TRY(client.restore_attachment(site.url, site.username, access.password, *item.wp_attachment_id));

    std::optional<std::string> preferred;
    if (item.local_path) {
        fs::path current = *item.local_path;
        fs::path target;
        {
            auto store = TRY(state.store.lock());
            target = TRY(unique_local_path(*store, site.id, local_path_for(site.local_root, answer.relative_path),
                                           item.id, current));
        }
        if (target != current && file_exists(current)) {
            TRY(place_file(current, target, site.local_root));
            preferred = path_text(target);
        }
    }

    auto updated = TRY(apply_remote(state, site, item, answer, preferred));

    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::remote_restored,
                          "Restored " + updated.filename + " from trash"));
    return updated;
}

Done delete_permanently_remote(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    TRY(require_sync_folder(access.site));
    const auto& site = access.site;
    const auto& item = access.item;
    if (!item.wp_attachment_id)
        return fail(std::string(not_linked_message));
    if (item.sync_status != SyncStatus::trashed)
        return fail("Only trashed WordPress attachments can be deleted permanently.");

    const auto copy = TRY(known_local_copy(item, "nothing was deleted"));

    PluginClient client = state.plugin();
    auto answer = TRY(client.delete_attachment_permanently(site.url, site.username, access.password,
                                                           *item.wp_attachment_id));
    if (!answer.deleted)
        return fail("WordPress did not confirm permanent delete.");

    // The next refresh takes the row from here, as for any failure after
    // the attachment went.
    if (copy && !is_same_version(*item.local_path, copy->key))
        return fail(item.filename + " was deleted in WordPress, but its local copy was saved again meanwhile "
                                    "and was kept.");
    if (item.local_path)
        TRY(remove_file_in_root(site, *item.local_path));

    auto store = TRY(state.store.lock());
    auto batch = TRY(store->batch());
    TRY(store->delete_item(site.id, item.id));
    TRY(record_item_event(*store, item, EventType::remote_permanently_deleted,
                          "Permanently deleted " + item.filename));
    return batch.commit();
}

Done delete_local_copy(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    auto read = [&]() -> Result<std::pair<Site, MediaItem>> {
        auto store = TRY(state.store.lock());
        auto site = TRY(store->get_site(site_id));
        auto item = TRY(store->get_item(site.id, media_item_id));
        return std::pair{std::move(site), std::move(item)};
    }();
    auto [site, item] = TRY(std::move(read));
    TRY(require_sync_folder(site));
    if (item.sync_status != SyncStatus::deleted_on_remote)
        return fail("Only files deleted on WordPress can be removed with this action.");

    // Read without the lock: a large file must not hold up every other
    // command. The row and the file must then still be as they were read.
    const auto copy = TRY(known_local_copy(item, "it was kept"));
    auto store = TRY(state.store.lock());
    TRY(check_unchanged(*store, item));
    if (copy)
        TRY(require_same_version(*item.local_path, copy->key));
    if (item.local_path)
        TRY(remove_file_in_root(site, *item.local_path));

    auto batch = TRY(store->batch());
    TRY(store->delete_item(site.id, item.id));
    TRY(record_item_event(*store, item, EventType::local_copy_deleted,
                          "Deleted local copy of " + item.filename + " after it was deleted in WordPress"));
    return batch.commit();
}

} // namespace orbisle
