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
Result<MediaList> upload_pending(Context& state, std::string_view site_id,
                                 const std::optional<std::string>& since_version = std::nullopt);

} // namespace orbisle
