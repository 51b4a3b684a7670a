#include "sync/uploads.hpp"

#include "core/vocabulary.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "sync/remote.hpp"
#include "sync/replace.hpp"
#include "sync/listings.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

#include <filesystem>

namespace orbisle {

namespace fs = std::filesystem;

Result<MediaItem> upload_media(Context& state, std::string_view site_id, std::string_view media_item_id)
{
    // A pulse or another run may have uploaded the item since the user asked:
    // sending it again would make a second attachment in WordPress.
    {
        auto store = TRY(state.store.lock());
        auto site = TRY(store->get_site(site_id));
        auto stored = TRY(store->get_item(site.id, media_item_id));
        if (stored.wp_attachment_id && stored.sync_status == SyncStatus::synced)
            return stored;
    }
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    const auto& site = access.site;
    const auto& item = access.item;
    TRY(require_sync_folder(site));
    if (!item.local_path)
        return fail("This item has no local file path.");
    fs::path local_path = *item.local_path;

    PluginClient client(state.http());
    auto answer = TRY(client.upload_file(site.url, site.username, access.password, local_path));

    // WordPress may have renamed the file (photo-1.jpg, photo-scaled.jpg);
    // the local copy follows so both sides keep one name.
    fs::path target;
    {
        auto store = TRY(state.store.lock());
        target = TRY(unique_local_path(*store, site.id, local_path_for(site.local_root, answer.relative_path),
                                       item.id, local_path));
    }
    TRY(place_file(local_path, target, site.local_root));

    auto updated = TRY(apply_remote(state, site, item, answer, path_text(target)));
    TRY(remove_unscaled_file(state.store, site, updated));

    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::uploaded, "Uploaded " + updated.filename));
    return updated;
}

Result<MediaList> upload_pending(Context& state, std::string_view site_id,
                                 const std::optional<std::string>& since_version)
{
    std::vector<MediaItem> uploads;
    {
        auto store = TRY(state.store.lock());
        auto site = TRY(store->get_site(site_id));
        TRY(require_sync_folder(site));
        uploads = TRY(store->list_items_with_status(site.id, SyncStatus::pending_upload));
    }
    for (const auto& item : uploads)
        TRY(upload_media(state, site_id, item.id));

    std::vector<MediaItem> replacements;
    {
        auto store = TRY(state.store.lock());
        replacements = TRY(store->list_items_with_status(site_id, SyncStatus::pending_replace));
    }
    for (const auto& item : replacements) {
        if (!item.local_path)
            return fail(item.filename + " has no local file path.");
        TRY(replace_remote(state, site_id, item.id, fs::path(*item.local_path), Conversion::Allowed));
    }

    auto store = TRY(state.store.lock());
    return list_answer(*store, site_id, since_version);
}

} // namespace orbisle
