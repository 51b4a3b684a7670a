#pragma once

// Acting on one item without moving files: the WordPress metadata of an
// attachment, and accepting or withdrawing an accepted difference.

#include "context/context.hpp"
#include "core/records.hpp"

#include <string_view>

namespace orbisle {

// Sends the three texts as received and stores what WordPress answers.
Result<MediaItem> update_metadata(Context& state, std::string_view site_id, std::string_view media_item_id,
                                  const MetadataInput& metadata);

// Accepts the item's current difference ("{filename} cannot be accepted
// because it is {sync_status}." for a status that is not a difference).
Result<MediaItem> ignore_media_difference(Context& state, std::string_view site_id,
                                          std::string_view media_item_id);

// Puts an accepted item back into normal tracking.
Result<MediaItem> unignore_media_difference(Context& state, std::string_view site_id,
                                            std::string_view media_item_id);

// The status an accepted item returns to: the accepted one when it is still
// a difference, otherwise one worked out again from the stored hashes.
SyncStatus resumed_status(const MediaItem& item);

} // namespace orbisle
