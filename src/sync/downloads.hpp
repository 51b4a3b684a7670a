#pragma once

// Bringing WordPress files into the sync folder. Every download is written
// to a hidden temporary file beside the target, verified where a hash is
// expected, and only then renamed over the target.

#include "app/app_state.hpp"
#include "app/records.hpp"
#include "wp/credential_store.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// `url` followed by "?" or "&", "orbisle_v=" and the token ("replace" when
// none); nothing when `url` is blank.
std::optional<std::string> cache_busted_url(std::string_view url, const std::optional<std::string>& token);

// GET /media/{id}/file into `path`; with `expected`, the written bytes must
// hash to it ("Downloaded WordPress file did not match the reported file hash.").
Done download_by_plugin(AppState& state, const SiteAccess& access, std::int64_t attachment_id,
                        const std::filesystem::path& path, const std::optional<std::string>& expected);

// A plain GET of a public URL into `path` ("Download failed with HTTP {status}").
// With `expected`, the bytes must hash to it before they replace the target
// ("Downloaded file did not match the reported WordPress hash.").
Done download_by_url(AppState& state, std::string_view url, const std::filesystem::path& path,
                     const std::optional<std::string>& expected);

Result<MediaItem> download_item(AppState& state, const MediaItem& item);
Result<MediaItem> download_media(AppState& state, std::string_view site_id, std::string_view media_item_id);
Result<std::vector<MediaItem>> download_pending(AppState& state, std::string_view site_id);

} // namespace orbisle
