#pragma once

// Rules that turn WordPress paths into local names and local paths into
// the texts the store keeps. Pure path work plus a few metadata reads; none
// of these consult the store.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr std::string_view trash_folder_name = "Trash";
inline constexpr std::string_view default_file_name = "media-file";
inline constexpr std::string_view skipped_file_name = "Thumbs.db";
inline constexpr std::string_view scaled_stem_suffix = "-scaled";
// The longest file name most file systems accept, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The last component of a WordPress relative path, or "media-file" when it
// has none that is usable (empty, blank, "..", not valid UTF-8). Never a
// path with folders, so a name from a site cannot climb out of the folder;
// never hidden (a leading dot becomes "_"), never with control characters
// (each becomes "_"), never "Trash" in any case (it gets a leading "_"), and
// at most 255 bytes, cut on a character boundary before a short extension.
std::string safe_file_name(std::string_view text);

std::filesystem::path local_path_for(const std::filesystem::path& local_root, std::string_view relative);
std::filesystem::path trash_path_for(const std::filesystem::path& local_root, std::string_view relative);

// Whether `path` lies in local_root/Trash, compared by whole components.
bool is_in_local_trash(const std::filesystem::path& local_root, const std::filesystem::path& path);

// The components of `path` below `local_root` joined with "/", or nothing
// when `path` does not start with the components of `local_root`.
std::optional<std::string> relative_path_of(const std::filesystem::path& local_root,
                                            const std::filesystem::path& path);

// Whether `path` starts with every component of `folder` (equal counts).
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& folder);

std::optional<std::string> file_modified_at(const std::filesystem::path& path);
// Call it as orbisle::file_size: argument lookup also finds
// std::filesystem::file_size for a path.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

Done ensure_parent_dir(const std::filesystem::path& path);

// Both exist and resolve to the same canonical path.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Something (file, folder or link, even a dangling one) is at `path`.
bool entry_exists(const std::filesystem::path& path);

// The stem used for numbered variants: the name without its last
// extension, "media-file" when there is none or it is not valid UTF-8.
std::string numbered_stem(const std::filesystem::path& path);
// "." plus the extension when it is valid UTF-8, otherwise empty.
std::string numbered_extension(const std::filesystem::path& path);
// folder of `path` / "{stem}-{n}{extension}".
std::filesystem::path numbered_variant(const std::filesystem::path& path, int n);

// photo-scaled.jpg -> photo.jpg; nothing for any other name.
std::optional<std::filesystem::path> unscaled_path(const std::filesystem::path& path);

// Valid UTF-8, not hidden, not "Thumbs.db".
bool is_importable_name(const std::filesystem::path& name);

// The operating system's text for an error code.
std::string os_error_text(const std::error_code& error);

} // namespace orbisle
