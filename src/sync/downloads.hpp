#pragma once

// Bringing WordPress files into the sync folder. Every download is written
// to a hidden temporary file beside the target, verified where a hash is
// expected, and only then renamed over the target.

#include "context/context.hpp"
#include "core/records.hpp"
#include "wp/address_rule.hpp"
#include "wp/credential_store.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// Runs right before verified bytes replace the target; its failure keeps the
// target as it is and is the download's failure.
using ReplaceGuard = std::function<Done(const std::filesystem::path& target)>;

// `url` followed by "?" or "&", "orbisle_v=" and the token ("replace" when
// none); nothing when `url` is blank.
std::optional<std::string> cache_busted_url(std::string_view url, const std::optional<std::string>& token);

// GET /media/{id}/file into `path`; with `expected`, the written bytes must
// hash to it ("Downloaded WordPress file did not match the reported file hash.").
// The bytes stream into the temporary file, at most download_size_limit of
// `reported_size`. Returns the content hash of the file now in place.
Result<std::string> download_by_plugin(Context& state, const SiteAccess& access, std::int64_t attachment_id,
                                       const std::filesystem::path& path, const std::optional<std::string>& expected,
                                       const ReplaceGuard& before_replace = {},
                                       std::optional<std::uint64_t> reported_size = std::nullopt);

// A plain GET of a public URL into `path` ("Download failed with HTTP {status}"),
// only from addresses `rule` allows (FetchRule::for_site of the site's URL).
// With `expected`, the bytes must hash to it before they replace the target
// ("Downloaded file did not match the reported WordPress hash."); without,
// nothing checks them, so they are written only where no file is.
// Returns the content hash of the file now in place.
Result<std::string> download_by_url(Context& state, const FetchRule& rule, std::string_view url,
                                    const std::filesystem::path& path, const std::optional<std::string>& expected,
                                    const ReplaceGuard& before_replace = {},
                                    std::optional<std::uint64_t> reported_size = std::nullopt);

// Downloads the item's WordPress file to its local path (plugin first, the
// public URL as fallback) and marks it synced. A file at the target whose
// content is not the item's stored local hash is an edit the scan has not
// seen yet: it is kept and the download fails.
Result<MediaItem> download_item(Context& state, const MediaItem& item);
Result<MediaItem> download_media(Context& state, std::string_view site_id, std::string_view media_item_id);
// Fetches several files at once; they are put in place, saved and their
// events recorded in list order, and the first failure ends the command with
// nothing after it applied.
Result<MediaList> download_pending(Context& state, std::string_view site_id,
                                   const std::optional<std::string>& since_version = std::nullopt);

} // namespace orbisle
