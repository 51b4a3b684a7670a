#include "files/placement.hpp"

#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

namespace fs = std::filesystem;

namespace orbisle {

namespace {

fs::path candidate_name(const fs::path& desired, int n)
{
    return n == 0 ? desired : numbered_variant(desired, n);
}

// Canonical forms when both resolve, the paths as written otherwise.
bool same_path(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    const fs::path ca = fs::canonical(a, error);
    if (!error) {
        const fs::path cb = fs::canonical(b, error);
        if (!error)
            return ca == cb;
    }
    return a == b;
}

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

Result<fs::path> unique_local_path(Store& store, std::string_view site_id, const fs::path& desired,
                                   const std::optional<std::string>& item_id,
                                   const std::optional<fs::path>& source)
{
    for (int n = 0; n < unique_name_attempts; ++n) {
        const fs::path candidate = candidate_name(desired, n);
        const auto holder = TRY(store.find_item_by_local_path(site_id, path_text(candidate)));
        if (holder) {
            if (item_id && holder->id == *item_id)
                return candidate;
            continue;
        }
        if (source && same_path(candidate, *source))
            return candidate;
        // A dangling link counts as taken: writing there would follow it.
        if (!entry_exists(candidate))
            return candidate;
    }
    return fail("Could not find a free local filename for " + path_text(desired) + ".");
}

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

Result<UnscaledOutcome> clear_unscaled_path(Store& store, std::string_view site_id, const fs::path& path,
                                            const std::optional<fs::path>& scaled_file)
{
    const auto holder = TRY(store.find_item_by_local_path(site_id, path_text(path)));
    if (holder && holder->wp_attachment_id)
        return UnscaledOutcome::kept;

    std::error_code error;
    const bool is_file = fs::exists(path, error) && !fs::is_directory(path, error);
    if (scaled_file && is_file) {
        const auto scaled_hash = hash_file(*scaled_file);
        const auto hash = hash_file(path);
        if (!scaled_hash || !hash || *hash != *scaled_hash)
            return UnscaledOutcome::kept;
    }
    if (holder)
        TRY(store.delete_item(site_id, holder->id));
    if (is_file)
        fs::remove(path, error); // a failed deletion leaves the file for the next scan
    return UnscaledOutcome::removed;
}

Done remove_unscaled_file(StoreLock& lock, const Site& site, const MediaItem& item)
{
    if (!item.local_path)
        return {};
    const auto plain = unscaled_path(*item.local_path);
    if (!plain)
        return {};
    auto store = TRY(lock.lock());
    TRY(clear_unscaled_path(*store, site.id, *plain, fs::path(*item.local_path)));
    return {};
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
    if (fs::is_directory(canonical_path, error))
        return fail(os_error_text(std::make_error_code(std::errc::is_a_directory)));
    return remove_path(canonical_path);
}

} // namespace orbisle
