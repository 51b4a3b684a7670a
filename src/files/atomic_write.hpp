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
