#pragma once

// The recursive walk of a sync folder.

#include <filesystem>
#include <vector>

namespace orbisle {

// `folder` itself and every entry below it, depth first, in the order the
// file system lists them. Folders reached through symbolic links are listed
// but not entered; entries that cannot be read are left out silently.
std::vector<std::filesystem::path> walk_files(const std::filesystem::path& folder);

// The same walk, each entry with whether it was a symbolic link when listed
// (from the listing itself where the file system says, so the scan needs no
// extra system call per file to tell).
struct WalkedEntry {
    std::filesystem::path path;
    bool is_link = false;
};
std::vector<WalkedEntry> walk_entries(const std::filesystem::path& folder);

// Whether `path` is a symbolic link that leads out of `folder` (or nowhere).
// The scan and the import pass such links by: tracking one would upload,
// and later move or replace, a file that is not in the sync folder.
bool links_outside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace orbisle
