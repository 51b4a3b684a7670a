#pragma once

// Where an item's file may go and what may be cleared beside it: the
// placement decisions that consult the store.

#include "context/context.hpp"
#include "core/error.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// `desired`, or the first of {stem}-1{ext} ... {stem}-999{ext} beside it,
// that no other item of the site holds (in any case) and nothing occupies on
// disk. The item's own path and the `source` file itself count as free.
// Call it with the store lock held.
Result<std::filesystem::path> unique_local_path(Store& store, std::string_view site_id,
                                                const std::filesystem::path& desired,
                                                const std::optional<std::string>& item_id,
                                                const std::optional<std::filesystem::path>& source);

// Whether the file at `path` may be taken as the synced copy of an
// attachment whose plugin reports `remote_hash`: a plain file (not a link)
// that no other item holds, in any case, and whose bytes hash to exactly
// that. So reconnecting a folder adopts its files instead of naming every
// attachment anew beside them. Call it with the store lock held.
Result<bool> adoptable_copy(Store& store, std::string_view site_id, const std::filesystem::path& path,
                            const std::optional<std::string>& item_id, const std::optional<std::string>& remote_hash);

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

} // namespace orbisle
