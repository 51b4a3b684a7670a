#pragma once

// One program per data folder. Two programs on one database would both send
// the same new files, apply plans the other made stale and each spend the
// whole deletion budget; so the window and the command host take a lock on a
// file in the data folder for as long as they run, and a second one on the
// same folder does not start.

#include "core/error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace orbisle {

inline constexpr std::string_view instance_lock_file_name = "orbisle.lock";

class InstanceLock {
public:
    // Takes `data_dir` (which must exist) for this process. Fails with
    // "Another Orbisle window or command host is already using the data
    // folder {data_dir}; only one can use it at a time." while another
    // process, or another lock of this one, holds it. On a file system
    // without locks the program runs unguarded, as it would without this.
    static Result<InstanceLock> acquire(const std::filesystem::path& data_dir);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// The application data directory, created with its parents, and taken.
Result<InstanceLock> lock_application_data_dir();

// The id a window registers on the session bus to be the one window of its
// data folder: the program's own identifier for the default folder (so the
// desktop knows it), and one derived from the folder otherwise, so windows
// on different data folders never take each other for a second start.
std::string instance_application_id(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& default_data_dir);
// The same for this process's data folder.
std::string instance_application_id();

} // namespace orbisle
