#pragma once

// Naming, placing, moving and deleting files in a site's sync folder.

#include "context/context.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr int unique_name_attempts = 1000;

// `desired`, or the first of {stem}-1{ext} ... {stem}-999{ext} beside it,
// that no other item of the site holds and nothing occupies on disk. The
// item's own path and the `source` file itself count as free. Call it with
// the store lock held.
Result<std::filesystem::path> unique_local_path(Store& store, std::string_view site_id,
                                                const std::filesystem::path& desired,
                                                const std::optional<std::string>& item_id,
                                                const std::optional<std::filesystem::path>& source);

// Puts `source` at `destination`: moved when it already lies inside
// `local_root`, copied otherwise. An existing destination is never
// overwritten; with the same content the placement counts as done.
Done place_file(const std::filesystem::path& source, const std::filesystem::path& destination,
                const std::filesystem::path& local_root);

// Moves a local copy into or out of the trash mirror; a different file at
// `destination` makes it take the next free numbered name. Returns where the
// file now is, nothing when there was no file at `source`.
Result<std::optional<std::filesystem::path>> move_file(const std::filesystem::path& source,
                                                       const std::filesystem::path& destination);

enum class UnscaledOutcome { kept, removed };

// The plain-named file beside a linked "-scaled" image: kept when a linked
// item holds it, otherwise deleted together with a local-only item that
// holds it. With `scaled_file`, only a true duplicate goes: the scaled file
// must still exist with the same content, otherwise the plain file may be a
// different picture or the last copy, and is kept. Call it with the store
// lock held.
Result<UnscaledOutcome> clear_unscaled_path(Store& store, std::string_view site_id,
                                            const std::filesystem::path& path,
                                            const std::optional<std::filesystem::path>& scaled_file = std::nullopt);

// For an item whose local name ends in "-scaled": clears the plain-named
// path beside it. Takes the store lock itself.
Done remove_unscaled_file(StoreLock& lock, const Site& site, const MediaItem& item);

// The one guarded deletion: deletes `path` only when its canonical form lies
// inside the canonical sync folder (whole components), so neither a stored
// path nor a symbolic link can make it delete anything outside. A missing
// file counts as deleted.
Done remove_file_in_root(const Site& site, const std::filesystem::path& path);
Done remove_file_in_root(const std::filesystem::path& local_root, const std::filesystem::path& path);

} // namespace orbisle
