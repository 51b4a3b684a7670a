#pragma once

// MIME types by file extension, from the system's maintained table of media
// types (turned into a compiled table at build time).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// `extension` without the dot, any letter case. The first type the table
// lists for it; nothing when it is unknown.
std::optional<std::string> mime_type_for_extension(std::string_view extension);

// The type for the path's extension; nothing when the extension is missing,
// not valid UTF-8 or unknown.
std::optional<std::string> mime_type_for_path(const std::filesystem::path& path);

} // namespace orbisle
