#pragma once

// The hidden file that tells a sync folder from whatever stands at its path
// when the drive or share that holds it is not there: an unmounted share
// leaves an empty folder (the mount point) that would otherwise read as a
// library whose files were all deleted. The marker names the site; a copy of
// the folder, marker included, is the same sync folder wherever it lives.

#include "core/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr std::string_view folder_marker_name = ".orbisle-folder";

// What the marker at the folder's top says.
enum class FolderMarker {
    mine,  // it names this site
    other, // it names another site, or is not a marker this program wrote
    none,  // there is none
};

std::filesystem::path folder_marker_path(const std::filesystem::path& local_root);

// The marker's text for a site: a note for a person who finds the file,
// and the site's id.
std::string folder_marker_text(std::string_view site_id);

// Writes (or rewrites) the marker of `site_id` into `local_root`.
Done write_folder_marker(const std::filesystem::path& local_root, std::string_view site_id);

// Reads the marker. A marker that cannot be read for another reason than
// its absence fails with the operating system's text and the path: it does
// not tell whether the folder is the site's.
Result<FolderMarker> read_folder_marker(const std::filesystem::path& local_root, std::string_view site_id);

} // namespace orbisle
