#pragma once

// Content hashes: "sha256:" followed by the 64 lowercase hexadecimal digits
// of the SHA-256 digest, the form the plugin reports too.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace orbisle {

inline constexpr std::string_view hash_prefix = "sha256:";
inline constexpr std::size_t hash_read_size = 64 * 1024;

// Incremental hashing, for bytes that arrive in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    // The hash text; the object starts over afterwards.
    std::string finish();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> m_context;
};

// The hash text of the file's bytes; the operating system's text when it
// cannot be opened or read.
Result<std::string> hash_file(const std::filesystem::path& path);

// What identifies one version of a file without reading it: any write,
// rename over, truncation or attribute change moves at least one of these
// (the change time cannot be set back by a user).
struct FileKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    bool operator==(const FileKey&) const = default;
};

// A hash with the key of the file it was read from, taken from the open
// file before reading, and the wall-clock time just before that.
struct KeyedHash {
    std::string hash;
    FileKey key;
    std::int64_t hashed_at_ns = 0;
};

Result<KeyedHash> hash_file_keyed(const std::filesystem::path& path);

// The key of the regular file at `path` (links followed), or nothing when
// there is none.
std::optional<FileKey> regular_file_key(const std::filesystem::path& path);
// The same without following a link: nothing for a link, so a file that a
// link replaced after a walk listed it is not read through it.
std::optional<FileKey> plain_file_key(const std::filesystem::path& path);

// Whether a hash recorded earlier still holds for the file whose key is now
// `now`: the key must be unchanged, and the hash must have been taken
// clearly after the file's last change. A write within the same timestamp
// tick as the one before it leaves the key as it was, so a hash taken inside
// that tick may describe bytes that are gone.
bool recorded_hash_holds(const KeyedHash& recorded, const FileKey& now);

// The time stamp resolution assumed for a file with this key: whole-second
// stamps mean a coarse file system (2 s covers FAT), finer ones a clock
// tick, with a wide margin.
std::int64_t timestamp_granularity_ns(const FileKey& key);

// Whether the file at `path` (links followed) is still the version whose key
// was taken when it was hashed. Checked right before a step renames over,
// moves or deletes a file because of what its hash said: an editor that saved
// meanwhile, in place or by writing a new file and renaming it over this one,
// moved the key, and its new version must not be what goes.
bool is_same_version(const std::filesystem::path& path, const FileKey& hashed);
// The same as a step: fails with "{name} changed on disk while it was being
// checked; it was left as it is.".
Done require_same_version(const std::filesystem::path& path, const FileKey& hashed);

// A seam for tests: `action` runs once, on the hashing thread, when a hash of
// exactly `path` has read the file to its end and before it returns: the
// moment an editor saving the file would catch a step between its hash and
// its act.
void run_after_next_hash_of(const std::filesystem::path& path, std::function<void()> action);
// Drops the actions still waiting for a hash of `path`.
void forget_hash_actions_for(const std::filesystem::path& path);

std::string hash_bytes(std::string_view bytes);

} // namespace orbisle
