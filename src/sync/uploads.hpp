#pragma once

// Sending local files to WordPress as new attachments. After WordPress
// accepted a file, the local copy takes the name WordPress gave it.

#include "context/context.hpp"
#include "core/records.hpp"

#include <string_view>
#include <vector>

namespace orbisle {

// Uploads the item's file as a new attachment and links the item to it,
// whatever its status or current link.
Result<MediaItem> upload_media(Context& state, std::string_view site_id, std::string_view media_item_id);

// Every pending_upload item, then every pending_replace item (read after the
// uploads, so an upload that came back changed is replaced in the same run);
// the first failure ends the run. Answers all items of the site.
//
// The page runs this only on its own (the user's runs send item by item),
// so one bad file must not hold the others back for ever: a file that the
// site refused, or that could not be read, the same way in the last attempt
// and has not changed since is named in the activity log once and skipped
// until it changes; the run goes on with the others. Failures that are not
// about the file (the site unreachable or failing, the credentials refused)
// still end the run and are never remembered.
Result<MediaList> upload_pending(Context& state, std::string_view site_id,
                                 const std::optional<std::string>& since_version = std::nullopt);

// Whether a failure text is the site refusing the file itself (an HTTP 4xx
// answer other than those about the credentials, the route, the pace or
// the time taken), rather than a fault of the site or the connection.
bool refused_by_site(std::string_view message);

} // namespace orbisle
