#pragma once

// The check behind the local-file scheme (orbisle-file://localhost/<path>):
// the page may load only regular files inside a connected site's sync
// folder, which is everything it ever shows.

#include "core/error.hpp"

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr std::string_view local_file_scheme = "orbisle-file";

// Decodes the percent-encoded path of a local-file URL into an absolute
// file path. Fails for relative paths, bad escapes and NUL bytes.
Result<std::filesystem::path> local_file_path_from_url_path(std::string_view url_path);

// The canonical path of `requested` when it names a regular file whose
// canonical path lies inside the canonical path of one of `roots`; links are
// followed first, so a link inside a root that points outside is refused.
Result<std::filesystem::path> allowed_local_file(const std::filesystem::path& requested,
                                                 std::span<const std::string> roots);

} // namespace orbisle
