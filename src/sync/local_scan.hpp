#pragma once

// Bringing the store up to date with the sync folder: the periodic scan,
// the import of files the user picked or dropped, and the rule that turns
// a file on disk into an item.

#include "context/context.hpp"
#include "core/records.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// The item for the file at `path` (hashed now), built on `stored`, the item
// kept at that path if any; `rel` is its path below the sync folder. Not
// saved.
Result<MediaItem> merge_local(const Site& site, const std::filesystem::path& path, const MediaItem* stored,
                              std::string_view rel);

// Holds the store lock for its whole run.
Result<std::vector<MediaItem>> scan_local_folder(Context& state, std::string_view site_id);

// Copies (or, from inside the folder, moves) the files and folders in
// `paths` into the sync folder and registers them; returns the items in
// processing order.
Result<std::vector<MediaItem>> import_files(Context& state, std::string_view site_id,
                                            const std::vector<std::string>& paths);

} // namespace orbisle
