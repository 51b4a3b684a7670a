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
// drive or choose the folder again." and creates nothing.
Done require_sync_folder(const Site& site);

// Records a successful event for an item, stamped now. Called with the
// store lock held.
Done record_item_event(Store& store, const MediaItem& item, EventType event_type, std::string message);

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
