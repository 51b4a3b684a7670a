/*
 * Changes one stored media item at a time, either by sending metadata to the WordPress attachment
 * or by accepting and later resuming a difference between the local and remote copies. The
 * metadata path talks to the site first and folds its answer into the store afterwards. Accepting
 * keeps the replaced status in the item itself, and resuming reads it back to choose the next
 * status. Both of those hold the store lock from reading the item to the commit.
 */
#include "sync/metadata.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "sync/remote.hpp"
#include "sync/rules.hpp"
#include "sync/sync_support.hpp"
#include "wp/credential_store.hpp"
#include "wp/plugin_client.hpp"

namespace orbisle {

Result<MediaItem> update_metadata(Context& state, std::string_view site_id, std::string_view media_item_id,
                                  const MetadataInput& metadata)
{
    // Loads the item together with its site and the password that the plugin call below needs.
    auto access = TRY(load_item_access(state, site_id, media_item_id));
    // The merge below hashes the local file; a missing folder would make
    // the item look as if its file were gone.
    TRY(require_sync_folder(access.site));
    if (!access.item.wp_attachment_id)
        return fail("This item is not linked to a WordPress attachment.");

    PluginClient client = state.plugin();
    auto answer = TRY(client.update_attachment_metadata(access.site.url, access.site.username, access.password,
                                                        *access.item.wp_attachment_id, metadata));
    // Merges what the site answered rather than the input, so the item follows what WordPress
    // reports.
    auto updated = TRY(apply_remote(state, access.site, access.item, answer, std::nullopt));

    // Taken only now, so this function does not hold its store lock during the network call.
    auto store = TRY(state.store.lock());
    TRY(record_item_event(*store, updated, EventType::metadata_updated,
                          "Updated metadata for " + updated.filename));
    return updated;
}

Result<MediaItem> ignore_media_difference(Context& state, std::string_view site_id,
                                          std::string_view media_item_id)
{
    auto store = TRY(state.store.lock());
    auto item = TRY(store->get_item(site_id, media_item_id));
    // Accepting twice changes nothing: the first status, hashes and time stay, and no second event
    // is recorded.
    if (item.sync_status == SyncStatus::ignored)
        return item;
    if (!is_acceptable_status(item.sync_status))
        return fail(item.filename + " cannot be accepted because it is " + std::string(to_text(item.sync_status))
                    + ".");

    auto now = now_timestamp();
    // Must come before the status is overwritten below, or the status to resume would be lost.
    item.ignored_status = item.sync_status;
    item.ignored_local_hash = item.local_hash;
    item.ignored_remote_hash = item.remote_hash;
    item.ignored_at = now;
    item.sync_status = SyncStatus::ignored;
    item.conflict_state.reset();
    item.updated_at = now;

    // Item and event share one batch; a failure in either returns before the commit.
    auto batch = TRY(store->batch());
    TRY(store->save_item(item));
    TRY(record_item_event(*store, item, EventType::difference_accepted,
                          "Accepted current difference for " + item.filename));
    TRY(batch.commit());
    return item;
}

SyncStatus resumed_status(const MediaItem& item)
{
    // The status saved on acceptance wins; the hashes decide only when it is absent or not
    // acceptable.
    if (item.ignored_status && is_acceptable_status(*item.ignored_status))
        return *item.ignored_status;
    const auto& local = item.local_hash;
    const auto& remote = item.remote_hash;
    bool linked = item.wp_attachment_id.has_value();
    // Without a local hash, a linked item can still be downloaded, while an unlinked one has no
    // source left.
    if (!local)
        return linked ? SyncStatus::pending_download : SyncStatus::error;
    if (!remote)
        return SyncStatus::pending_upload;
    // Tested before the link, so equal hashes give synced even for an unlinked item.
    if (*local == *remote)
        return SyncStatus::synced;
    if (!linked)
        return SyncStatus::pending_upload;
    return derive_status(LocalFile::present, local, remote, item.file_hash);
}

Result<MediaItem> unignore_media_difference(Context& state, std::string_view site_id,
                                            std::string_view media_item_id)
{
    auto store = TRY(state.store.lock());
    auto item = TRY(store->get_item(site_id, media_item_id));
    if (item.sync_status != SyncStatus::ignored)
        return item;

    // Must precede the clearing, since resumed_status reads ignored_status.
    item.sync_status = resumed_status(item);
    clear_accepted_difference(item);
    item.conflict_state.reset();
    item.updated_at = now_timestamp();

    auto batch = TRY(store->batch());
    TRY(store->save_item(item));
    TRY(record_item_event(*store, item, EventType::difference_unaccepted, "Resumed tracking " + item.filename));
    TRY(batch.commit());
    return item;
}

} // namespace orbisle
