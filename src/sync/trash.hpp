#pragma once

// Deletions the user starts: WordPress trash with its local mirror, restore,
// permanent delete, and removing the local copy of an attachment WordPress
// already deleted. Local files go only through remove_file_in_root.

#include "context/context.hpp"
#include "core/records.hpp"

#include <optional>
#include <string_view>

namespace orbisle {

Result<MediaItem> delete_remote(Context& state, std::string_view site_id, std::string_view media_item_id);
Result<MediaItem> restore_remote(Context& state, std::string_view site_id, std::string_view media_item_id);
Done delete_permanently_remote(Context& state, std::string_view site_id, std::string_view media_item_id);
// Runs under the store lock from start to end.
Done delete_local_copy(Context& state, std::string_view site_id, std::string_view media_item_id);

} // namespace orbisle
