#pragma once

// The remembered hashes of local files (the store's file_hashes table): a
// file whose key has not moved since it was hashed is not read again. Use
// them only to compare; a step that acts on a file's content (deleting it,
// replacing it, sending it) hashes the file itself.

#include "core/error.hpp"
#include "files/hash.hpp"
#include "store/store.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orbisle {

// The hash of the regular file whose key is `key`: `recorded` when it still
// holds, otherwise read now. `fresh` says whether it was read (and so should
// be recorded).
Result<KeyedHash> current_hash(const std::filesystem::path& path, const FileKey& key,
                               const std::optional<KeyedHash>& recorded, bool& fresh);

// Called with the store lock held: the hash of the file at `path`, from the
// record when it still holds, otherwise read now and recorded.
Result<std::string> known_file_hash(Store& store, const std::filesystem::path& path);
// The same for a regular file whose key was just read.
Result<KeyedHash> known_keyed_hash(Store& store, const std::filesystem::path& path, const FileKey& key);

} // namespace orbisle
