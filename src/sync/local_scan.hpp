#pragma once

// Bringing the store up to date with the sync folder: the periodic scan,
// the import of files the user picked or dropped, and the rule that turns
// a file on disk into an item.

#include "context/context.hpp"
#include "core/records.hpp"
#include "files/hash.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// What a scan knows of a file it met.
struct LocalFileFacts {
    std::filesystem::path path;
    std::string hash;
    std::optional<std::uint64_t> size;
    std::optional<std::string> modified_at;

    // From a hash taken with the file's key.
    static LocalFileFacts of(const std::filesystem::path& path, const KeyedHash& hashed);
};

// The item for the file `file`, built on `stored`, the item kept at that
// path if any; `rel` is its path below the sync folder; `now` stamps it.
MediaItem local_item(const Site& site, const LocalFileFacts& file, const MediaItem* stored, std::string_view rel,
                     const std::string& now);

// The same item only when it differs from `stored` in more than its time
// stamps (always for a new file): an unchanged file costs no copy.
std::optional<MediaItem> changed_local_item(const Site& site, const LocalFileFacts& file, const MediaItem* stored,
                                            std::string_view rel, const std::string& now);

// What becomes of an item whose file the walk did not meet: kept, forgotten
// (a local-only item) or waiting for the WordPress trash (a linked one).
enum class VanishedFileStep { keep, forget, await_delete };
VanishedFileStep vanished_file_step(const MediaItem& item, bool in_trash, bool exists);

// The item for the file at `path` (hashed now), built on `stored`, the item
// kept at that path if any; `rel` is its path below the sync folder. Not
// saved.
Result<MediaItem> merge_local(const Site& site, const std::filesystem::path& path, const MediaItem* stored,
                              std::string_view rel);

// Brings the store up to date with the folder and answers the site's
// items. The site's folder watcher (in the context) says where to look: on
// the first scan after start-up, after lost events, a moved or replaced
// folder, a folder not recognised as the site's, and every ten minutes the
// whole folder is walked; otherwise only the paths the watcher named and
// those of rows other commands changed since the last scan are looked at,
// and with neither nothing is read. The scan reads the items under the
// store lock, looks and hashes without it (a file whose recorded hash still
// holds is not read), then applies the changes under the lock in one
// transaction. Items whose rows another command changed meanwhile are left
// for the next scan.
Result<MediaList> scan_local_folder(Context& state, std::string_view site_id,
                                    const std::optional<std::string>& since_version = std::nullopt);
// The same scan without the answer.
Done scan_local_changes(Context& state, std::string_view site_id);
// The same, calling `after_walk` without the lock between the walk and the
// apply: the moment another command may change the store.
Result<MediaList> scan_local_folder_with(Context& state, std::string_view site_id,
                                         const std::function<void()>& after_walk,
                                         const std::optional<std::string>& since_version = std::nullopt);

// Copies (or, from inside the folder, moves) the files and folders in
// `paths` into the sync folder and registers them; returns the items in
// processing order.
Result<std::vector<MediaItem>> import_files(Context& state, std::string_view site_id,
                                            const std::vector<std::string>& paths);

} // namespace orbisle
