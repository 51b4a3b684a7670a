#pragma once

// Getting a replacement file into the attachment's own format, so that the
// attachment keeps its file extension (posts embed its URL).

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

enum class Conversion { NotAllowed, Allowed };

// Decoded images above this size are refused before any pixel is decoded.
inline constexpr std::uint64_t decoded_image_limit = 512ull * 1024 * 1024;

// The lower-cased text after the last full stop of the final component;
// nothing when there is none, or it is empty, blank or not valid UTF-8.
std::optional<std::string> replacement_extension(std::string_view name);

// Replacement files are staged in a folder of the program's own that only
// the user may enter, never loose in the shared temporary folder. Taking a
// folder into use (at start-up, one in the data folder) creates it or takes
// other users' access away, and removes whatever a crash left in it. An
// empty path stands for the default: a private folder made in the system's
// temporary folder on first use, removed when the process ends.
Done use_replacement_staging_folder(const std::filesystem::path& folder);

// <staging folder>/orbisle-replacement-{uuid}.{extension}
Result<std::filesystem::path> temp_replacement_path(std::string_view extension);

// Nothing: send the replacement unchanged. A path: send this temporary file
// (readable by the user alone) instead; remove it with remove_temp_file
// afterwards. Or the refusal.
Result<std::optional<std::filesystem::path>> prepare_replacement(std::string_view current_filename,
                                                                 const std::filesystem::path& replacement_path,
                                                                 Conversion conversion);

// Decodes `source_path` as the format its own extension names (jpg/jpeg,
// png, webp; no sniffing) and writes it as `target_extension` to a new
// temporary file: JPEG as 8-bit sRGB without alpha at quality 75, PNG with
// the standard settings, WebP lossless.
Result<std::filesystem::path> convert_image(const std::filesystem::path& source_path,
                                            std::string_view target_extension);

// Deletes the temporary file when there is one; failures are ignored.
void remove_temp_file(const std::optional<std::filesystem::path>& path);

} // namespace orbisle
