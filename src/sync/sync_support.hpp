#pragma once

// Small steps shared by the sync commands.

#include "app/error.hpp"
#include "app/records.hpp"
#include "store/store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// Every command that reads or writes a site's folder calls this first: an
// unplugged drive or an unmounted share must not look like an empty folder
// (the scan would mark everything deleted, downloads would fill another
// disk). Fails with "The sync folder {local_root} is missing. Reconnect the
// drive or choose the folder again." and creates nothing.
Done require_sync_folder(const Site& site);

// Records a successful event for an item, stamped now. Called with the
// store lock held.
Done record_item_event(Store& store, const MediaItem& item, std::string_view event_type, std::string message);

} // namespace orbisle
