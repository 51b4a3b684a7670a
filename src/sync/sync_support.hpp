#pragma once

// Small steps shared by the sync commands.

#include "core/error.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orbisle {

// Every command that reads or writes a site's folder calls this first: an
// unplugged drive or an unmounted share must not look like an empty folder
// (the scan would mark everything deleted, downloads would fill another
// disk). Fails with "The sync folder {local_root} is missing. Reconnect the
// drive or choose the folder again." (ErrorKind::MissingFolder) and creates
// nothing, also when the folder is there but is not the one connected: once
// the site's folder is marked, a folder without its marker (the empty mount
// point of an unmounted share, another disk) is refused the same way. A
// Trash that is a link is refused too ("The Trash folder in {local_root} is
// a link to another place. ..."): moving files into it would take them out
// of the folder.
Done require_sync_folder(const Site& site);

// The scan's check, with the store lock held and the site's items read: as
// require_sync_folder, but a folder without the marker is taken for the
// site's own (and marked) when it holds any of the local copies the items
// know of, or, for a site connected before folders were marked, when the
// items know of none or it holds anything but a Trash folder. An empty
// folder where copies should be stays refused. Returns the site as it now
// is.
Result<Site> recognise_sync_folder(Store& store, Site site, const std::vector<MediaItem>& items);

// Whether the stored row is still `as_read`, checked right before a command
// saves what it made of an item it read before a long transfer: it must not
// undo what another command saved or deleted meanwhile. Fails with
// "{filename} changed while this command ran; nothing was saved." or
// "{filename} was removed while this command ran; nothing was saved.".
// Called with the store lock held, which the save then keeps.
Done check_unchanged(Store& store, const MediaItem& as_read);

// Records a successful event for an item, stamped now. Called with the
// store lock held.
Done record_item_event(Store& store, const MediaItem& item, EventType event_type, std::string message);

// Whether `item` says nothing new beside its time stamps (updated_at,
// last_synced_at): such an item need not be written.
bool same_apart_from_times(const MediaItem& item, const MediaItem& stored);

// Runs `work` inside one transaction, so that the writes of one holding of
// the store lock cost one sync to disk instead of one each. What was done is
// committed also when a later step failed, as single statements would be.
template <typename Work>
Done in_batch(Store& store, Work&& work)
{
    auto batch = TRY(store.batch());
    Done outcome = std::forward<Work>(work)();
    Done committed = batch.commit();
    TRY(std::move(outcome));
    return committed;
}

} // namespace orbisle
