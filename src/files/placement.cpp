/*
 * Puts files at their destination, moves them aside under a free name and deletes them, without
 * replacing a different file that is already there. place_file() and move_file() share a pattern:
 * settle the case where both paths are one file, compare hashes when the destination is taken,
 * then move, copy or drop the duplicate. Keys taken with the hashes are checked again just before
 * a duplicate is deleted. remove_file_in_root() works on resolved paths, so links and ".." cannot
 * lead it out of the root.
 */
#include "files/placement.hpp"

#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

namespace fs = std::filesystem;

namespace orbisle {

namespace {

// Both sides are resolved first, so a link or ".." cannot make an outside path look inside. A path
// that cannot be resolved counts as outside, which makes place_file() copy and leave the source
// alone.
bool lies_inside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    const fs::path canonical_path = fs::canonical(path, error);
    if (error)
        return false;
    const fs::path canonical_folder = fs::canonical(folder, error);
    if (error)
        return false;
    return starts_with_components(canonical_path, canonical_folder);
}

// Follows links, so a dangling link counts as absent here, unlike in entry_exists().
bool file_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(path, error);
}

Done remove_path(const fs::path& path)
{
    std::error_code error;
    fs::remove(path, error);
    if (error)
        return fail(os_error_text(error));
    return {};
}

// A rename that never replaces anything; across file systems a copy (to a
// hidden temporary file first) and a deletion of the source.
Done move_or_copy(const fs::path& source, const fs::path& target)
{
    // Any refused rename leads to the copy, not just one across file systems. The source goes only
    // after the copy has succeeded.
    if (rename_without_replacing(source, target))
        return {};
    TRY(copy_file_atomically(target, source, {.existing = ExistingTarget::Keep}));
    return remove_path(source);
}

// Deletes `source` as a duplicate of `kept`: only while both are still the
// versions whose equal hashes made it one.
Done remove_duplicate(const fs::path& source, const FileKey& source_key, const fs::path& kept,
                      const FileKey& kept_key)
{
    // If the kept file has changed, the source may be the last copy of those bytes. The source is
    // checked last, right before it is deleted.
    TRY(require_same_version(kept, kept_key));
    TRY(require_same_version(source, source_key));
    return remove_path(source);
}

} // namespace

Done place_file(const fs::path& source, const fs::path& destination, const fs::path& local_root)
{
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return fail(path_text(source) + " is not a file.");
    // Must come before the hashing: a file compared with itself has equal hashes and would be
    // deleted as its own duplicate.
    if (same_file(source, destination))
        return {};
    // A source already under the root is moved; one from elsewhere is copied and stays, even when
    // its duplicate is found at the destination.
    const bool move = lies_inside(source, local_root);

    if (!file_exists(destination)) {
        TRY(ensure_parent_dir(destination));
        if (move)
            return move_or_copy(source, destination);
        TRY(copy_file_atomically(destination, source, {.existing = ExistingTarget::Keep}));
        return {};
    }

    const auto source_hash = TRY(hash_file_keyed(source));
    const auto destination_hash = TRY(hash_file_keyed(destination));
    if (source_hash.hash != destination_hash.hash)
        return fail(path_text(destination) + " already exists with different contents.");
    if (move)
        TRY(remove_duplicate(source, source_hash.key, destination, destination_hash.key));
    return {};
}

// Returns where the file ended up, or nothing when there was no source. `hashed_source` is the key
// from an earlier hash by the caller; without it, that earlier version is not checked.
Result<std::optional<fs::path>> move_file(const fs::path& source, const fs::path& destination,
                                          const std::optional<FileKey>& hashed_source)
{
    if (!file_exists(source))
        return std::nullopt;
    if (same_file(source, destination))
        return destination;

    fs::path target = destination;
    if (file_exists(destination)) {
        std::error_code error;
        if (fs::is_regular_file(source, error)) {
            const auto source_hash = TRY(hash_file_keyed(source));
            const auto destination_hash = TRY(hash_file_keyed(destination));
            if (source_hash.hash == destination_hash.hash) {
                // Covers the time between the caller's hash and the one above; remove_duplicate()
                // covers the time since.
                if (hashed_source)
                    TRY(require_same_version(source, *hashed_source));
                TRY(remove_duplicate(source, source_hash.key, destination, destination_hash.key));
                return destination;
            }
        }
        // Tries photo-1.jpg, photo-2.jpg and so on, up to unique_name_attempts - 1. entry_exists()
        // also counts a dangling link as taken. A source that is not a regular file comes straight
        // here without hashing.
        std::optional<fs::path> free;
        for (int n = 1; n < unique_name_attempts && !free; ++n) {
            const fs::path candidate = numbered_variant(destination, n);
            if (!entry_exists(candidate))
                free = candidate;
        }
        if (!free)
            return fail("Could not find a free trash filename for " + path_text(destination) + ".");
        target = *free;
    }

    TRY(ensure_parent_dir(target));
    if (hashed_source)
        TRY(require_same_version(source, *hashed_source));
    TRY(move_or_copy(source, target));
    return target;
}

Done remove_file_in_root(const Site& site, const fs::path& path)
{
    return remove_file_in_root(fs::path(site.local_root), path);
}

Done remove_file_in_root(const fs::path& local_root, const fs::path& path)
{
    std::error_code error;
    const bool exists = fs::exists(path, error);
    // exists() reports a missing path without an error, so an error means the path could not be
    // examined. A missing file is a success: there is nothing left to delete.
    if (error)
        return fail(os_error_text(error));
    if (!exists)
        return {};
    const fs::path canonical_path = fs::canonical(path, error);
    if (error)
        return fail(os_error_text(error));
    const fs::path canonical_root = fs::canonical(local_root, error);
    if (error)
        return fail(os_error_text(error));
    // Whole components are compared, so with the root /srv/media the file /srv/media2/a.jpg is
    // refused. The root itself is refused as well.
    if (canonical_path == canonical_root || !starts_with_components(canonical_path, canonical_root))
        return fail("Refusing to delete a file outside the selected local folder.");
    // A link is the item's file: the link goes, what it points to stays.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        // Only the parent is resolved, so the last name still means the link. The check above
        // looked at the link's target; this one makes sure that the link itself lies in the root
        // too.
        const fs::path folder = fs::canonical(path.parent_path(), error);
        if (error)
            return fail(os_error_text(error));
        if (!starts_with_components(folder, canonical_root))
            return fail("Refusing to delete a file outside the selected local folder.");
        return remove_path(folder / path.filename());
    }
    // Needed because fs::remove() would delete an empty folder.
    if (fs::is_directory(canonical_path, error))
        return fail(os_error_text(std::make_error_code(std::errc::is_a_directory)));
    return remove_path(canonical_path);
}

} // namespace orbisle
