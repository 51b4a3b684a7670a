#pragma once

// Naming, placing, moving and deleting files in a site's sync folder.

#include "core/error.hpp"
#include "core/records.hpp"
#include "files/hash.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr int unique_name_attempts = 1000;

// Puts `source` at `destination`: moved when it already lies inside
// `local_root`, copied otherwise. An existing destination is never
// overwritten; with the same content the placement counts as done (and a
// moved source is deleted, unless either file changed after it was hashed).
Done place_file(const std::filesystem::path& source, const std::filesystem::path& destination,
                const std::filesystem::path& local_root);

// Moves a local copy into or out of the trash mirror; a different file at
// `destination` makes it take the next free numbered name. Returns where the
// file now is, nothing when there was no file at `source`. With
// `hashed_source`, the key of the version of `source` a caller's decision
// rests on, a source that is no longer that version is left where it is and
// the move fails.
Result<std::optional<std::filesystem::path>> move_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination,
                                                       const std::optional<FileKey>& hashed_source = std::nullopt);

// Deletes `path` only when its canonical form lies inside the canonical sync
// folder (whole components), so neither a stored path nor a symbolic link can
// make it delete anything outside. A link is removed itself, never what it
// points to. A missing file counts as deleted. Every
// deletion of a stored item's file goes through here; the only other
// deletions are the source of a completed move (above) and the plain-named
// twin beside a "-scaled" file (sync/item_paths.hpp).
Done remove_file_in_root(const Site& site, const std::filesystem::path& path);
Done remove_file_in_root(const std::filesystem::path& local_root, const std::filesystem::path& path);

} // namespace orbisle
