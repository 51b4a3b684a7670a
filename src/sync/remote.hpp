#pragma once

// Folding the plugin's view of an attachment into the stored item, and the
// remote refresh command.

#include "context/context.hpp"
#include "core/records.hpp"
#include "wp/plugin_client.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// Attachments asked for per listing page, by the refresh and the probe alike.
inline constexpr std::uint32_t refresh_page_size = 100;

// The new item for `remote`, without saving it. Called with the store lock
// held (it looks up and may delete items, and may move files in the folder).
Result<MediaItem> merge_remote(Store& store, const Site& site, const MediaItem* stored, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path);

// Takes the store lock, merges `remote` into `item`, saves and returns the
// result. Records no event.
Result<MediaItem> apply_remote(Context& state, const Site& site, const MediaItem& item, const RemoteMediaItem& remote,
                               const std::optional<std::string>& preferred_path);

Result<MediaList> refresh_remote_media(Context& state, std::string_view site_id,
                                       const std::optional<std::string>& since_version = std::nullopt);

} // namespace orbisle
