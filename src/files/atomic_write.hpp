#pragma once

// Writing a file in the sync folder without ever leaving it half-written:
// the bytes go to a hidden temporary file beside the target (its name starts
// with "." so scans skip it), are read back and hashed, and only then is the
// temporary file renamed over the target. On any failure the temporary file
// is removed and the target is left as it was. The temporary file is locked
// while the write owns it, so a scan can tell a crash's leftover from a
// write in progress.

#include "core/error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// Receives the bytes in order, one piece per call.
using ByteSink = std::function<Done(std::string_view bytes)>;
// Produces the bytes by calling the sink; its failure aborts the write.
using ByteSource = std::function<Done(const ByteSink& sink)>;

struct ExpectedHash {
    std::string hash;
    // The failure text when the written bytes hash differently.
    std::string mismatch_message;
};

enum class ExistingTarget {
    Replace, // an existing file at the target is replaced
    Keep,    // the write fails ("File exists") when anything is at the target
};

struct AtomicWrite {
    std::optional<ExpectedHash> expected = std::nullopt;
    ExistingTarget existing = ExistingTarget::Replace;
    // Runs after the new content is verified, right before the rename: the
    // last chance to refuse, e.g. when the file at the target is no longer
    // the one the caller knows. Its failure is the write's failure.
    std::function<Done(const std::filesystem::path& target)> before_replace = {};
};

class PreparedWrite;

// The first half of write_file_atomically: write, sync, read back and verify.
Result<PreparedWrite> prepare_file_write(const std::filesystem::path& target, const ByteSource& source,
                                         const AtomicWrite& options = {});

// Verified bytes in a hidden temporary file beside their target, synced to
// the disk, locked, and waiting to replace it. Dropped without a commit, the
// temporary file is removed and the target stays as it was. Lets a caller
// fetch several files at once and still put them in place in its own order.
class PreparedWrite {
public:
    PreparedWrite(PreparedWrite&& other) noexcept;
    PreparedWrite& operator=(PreparedWrite&& other) noexcept;
    ~PreparedWrite();

    // The content hash of the verified bytes.
    const std::string& hash() const { return m_hash; }
    const std::filesystem::path& target() const { return m_target; }

    // Runs the options' before_replace, then renames the temporary file over
    // the target; returns the content hash. A second call fails.
    Result<std::string> commit();

private:
    friend Result<PreparedWrite> prepare_file_write(const std::filesystem::path&, const ByteSource&,
                                                    const AtomicWrite&);
    PreparedWrite(int fd, std::filesystem::path temp, std::filesystem::path target, std::string hash,
                  AtomicWrite options);
    void discard();

    int m_fd = -1; // open and locked until the rename or the drop
    std::filesystem::path m_temp;
    std::filesystem::path m_target;
    std::string m_hash;
    AtomicWrite m_options;
    bool m_pending = false;
};

// Each returns the content hash of what now is at the target.
Result<std::string> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                          const AtomicWrite& options = {});
Result<std::string> write_file_atomically(const std::filesystem::path& target, const ByteSource& source,
                                          const AtomicWrite& options = {});
Result<std::string> copy_file_atomically(const std::filesystem::path& target, const std::filesystem::path& source,
                                         const AtomicWrite& options = {});

// The hidden name used for a temporary file beside `target`:
// ".orbisle-{uuid}.tmp", nothing looser.
bool is_atomic_write_temp_name(std::string_view name);

// Removes `path` when it is such a temporary file that no running write
// holds: one left by a crash or a power cut. Anything else (another name, a
// link, a folder, a file a write in any process is still filling) stays.
// Answers whether it removed it.
bool remove_if_stray_temp_file(const std::filesystem::path& path);

// rename(2) that never replaces an existing entry.
Done rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace orbisle
