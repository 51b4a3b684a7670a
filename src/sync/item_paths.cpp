#include "sync/item_paths.hpp"

#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"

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
        // Photo.jpg and photo.jpg are one file on a drive that ignores case.
        if (TRY(store.find_other_item_by_path_any_case(site_id, path_text(candidate), item_id)))
            continue;
        if (source && same_path(candidate, *source))
            return candidate;
        // A dangling link counts as taken: writing there would follow it.
        if (!entry_exists(candidate))
            return candidate;
    }
    return fail("Could not find a free local filename for " + path_text(desired) + ".");
}

Result<bool> adoptable_copy(Store& store, std::string_view site_id, const fs::path& path,
                            const std::optional<std::string>& item_id, const std::optional<std::string>& remote_hash)
{
    if (!remote_hash)
        return false;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return false;
    const auto holder = TRY(store.find_item_by_local_path(site_id, path_text(path)));
    // A file an item already tracks is not adopted: a local-only item may
    // be in the middle of its own upload.
    if (holder && !(item_id && holder->id == *item_id))
        return false;
    const auto variant = TRY(store.find_other_item_by_path_any_case(site_id, path_text(path), item_id));
    if (variant && variant->local_path != path_text(path))
        return false;
    // Read now: only bytes proven to be the attachment's are taken for it.
    const auto hash = hash_file(path);
    return hash && *hash == *remote_hash;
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
        const auto scaled_hash = hash_file_keyed(*scaled_file);
        const auto hash = hash_file_keyed(path);
        if (!scaled_hash || !hash || hash->hash != scaled_hash->hash)
            return UnscaledOutcome::kept;
        if (!is_same_version(*scaled_file, scaled_hash->key) || !is_same_version(path, hash->key))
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

} // namespace orbisle
