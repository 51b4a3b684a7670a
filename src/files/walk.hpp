#pragma once

// The recursive walk of a sync folder, and the look that tells whether
// something is at a path.

#include "core/error.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

namespace orbisle {

// What a look at a path found. Only "no such file" and "not a directory"
// say that nothing is there; any other error (no permission, an I/O error,
// a stale network handle) tells neither, and whatever was there must be
// left as it is.
enum class Presence { absent, present, unknown };

struct Look {
    Presence presence = Presence::absent;
    std::error_code error; // why the presence is unknown
};

// Looks at `path` itself (a link is not followed).
Look look_at(const std::filesystem::path& path);
// Looks at what `path` leads to (a link is followed; a dangling one leads
// nowhere).
Look look_through(const std::filesystem::path& path);

// Whether something is at `path` (links followed); a look that tells
// neither fails with "Could not read {path}: {error}".
Result<bool> exists_or_fail(const std::filesystem::path& path);

// Whether `error` says that nothing is at the path looked at.
bool means_absent(const std::error_code& error);

// `folder` itself and every entry below it, depth first, in the order the
// file system lists them. Folders reached through symbolic links and hidden
// folders below `folder` (".git", ".cache", ".thumbnails") are not entered;
// named pipes, sockets and devices are left out.
std::vector<std::filesystem::path> walk_files(const std::filesystem::path& folder);

// The same walk, each entry with whether it was a symbolic link when listed
// (from the listing itself where the file system says, so the scan needs no
// extra system call per file to tell).
struct WalkedEntry {
    std::filesystem::path path;
    bool is_link = false;
};

// A folder the walk could not list, or could list only in part.
struct WalkProblem {
    std::filesystem::path path;
    std::error_code error;
};

// Folders that could not be listed are named in `problems` when given.
std::vector<WalkedEntry> walk_entries(const std::filesystem::path& folder,
                                      std::vector<WalkProblem>* problems = nullptr);

// Whether `path` is a symbolic link that leads out of `folder` (or nowhere).
// The scan and the import pass such links by: tracking one would upload,
// and later move or replace, a file that is not in the sync folder.
bool links_outside(const std::filesystem::path& path, const std::filesystem::path& folder);

} // namespace orbisle
