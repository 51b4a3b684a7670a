#include "files/placement.hpp"

#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

namespace fs = std::filesystem;

namespace orbisle {

namespace {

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
    if (rename_without_replacing(source, target))
        return {};
    TRY(copy_file_atomically(target, source, {.existing = ExistingTarget::Keep}));
    return remove_path(source);
}

} // namespace

Done place_file(const fs::path& source, const fs::path& destination, const fs::path& local_root)
{
    std::error_code error;
    if (!fs::is_regular_file(source, error))
        return fail(path_text(source) + " is not a file.");
    if (same_file(source, destination))
        return {};
    const bool move = lies_inside(source, local_root);

    if (!file_exists(destination)) {
        TRY(ensure_parent_dir(destination));
        if (move)
            return move_or_copy(source, destination);
        TRY(copy_file_atomically(destination, source, {.existing = ExistingTarget::Keep}));
        return {};
    }

    const std::string source_hash = TRY(hash_file(source));
    const std::string destination_hash = TRY(hash_file(destination));
    if (source_hash != destination_hash)
        return fail(path_text(destination) + " already exists with different contents.");
    if (move)
        TRY(remove_path(source));
    return {};
}

Result<std::optional<fs::path>> move_file(const fs::path& source, const fs::path& destination)
{
    if (!file_exists(source))
        return std::nullopt;
    if (same_file(source, destination))
        return destination;

    fs::path target = destination;
    if (file_exists(destination)) {
        std::error_code error;
        if (fs::is_regular_file(source, error)) {
            const std::string source_hash = TRY(hash_file(source));
            const std::string destination_hash = TRY(hash_file(destination));
            if (source_hash == destination_hash) {
                TRY(remove_path(source));
                return destination;
            }
        }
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
    if (canonical_path == canonical_root || !starts_with_components(canonical_path, canonical_root))
        return fail("Refusing to delete a file outside the selected local folder.");
    // A link is the item's file: the link goes, what it points to stays.
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        const fs::path folder = fs::canonical(path.parent_path(), error);
        if (error)
            return fail(os_error_text(error));
        if (!starts_with_components(folder, canonical_root))
            return fail("Refusing to delete a file outside the selected local folder.");
        return remove_path(folder / path.filename());
    }
    if (fs::is_directory(canonical_path, error))
        return fail(os_error_text(std::make_error_code(std::errc::is_a_directory)));
    return remove_path(canonical_path);
}

} // namespace orbisle
