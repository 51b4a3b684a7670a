/*
 * Reuses a file's recorded hash while it holds for the file's present key and reads the file
 * otherwise; current_hash makes that choice without the store, which known_keyed_hash queries and
 * updates around it.
 */
#include "sync/local_hashes.hpp"

namespace orbisle {

Result<KeyedHash> current_hash(const std::filesystem::path& path, const FileKey& key,
                               const std::optional<KeyedHash>& recorded, bool& fresh)
{
    if (recorded && recorded_hash_holds(*recorded, key)) {
        fresh = false;
        return *recorded;
    }
    fresh = true;
    return hash_file_keyed(path);
}

Result<std::string> known_file_hash(Store& store, const std::filesystem::path& path)
{
    const auto key = regular_file_key(path);
    if (!key)
        return hash_file(path); // not a regular file: its own failure text
    return TRY(known_keyed_hash(store, path, *key)).hash;
}

Result<KeyedHash> known_keyed_hash(Store& store, const std::filesystem::path& path, const FileKey& key)
{
    const auto recorded = TRY(store.find_file_hash(path.native()));
    bool fresh = false;
    auto keyed = TRY(current_hash(path, key, recorded, fresh));
    // A failed read has already returned through TRY, so only a hash that was really computed is
    // saved.
    if (fresh)
        TRY(store.save_file_hash(path.native(), keyed));
    return keyed;
}

} // namespace orbisle
