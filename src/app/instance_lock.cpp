/*
 * Keeps a data folder to one running program by holding an flock on a file inside it. The
 * InstanceLock object owns the open descriptor, so the lock passes along with moves and ends when
 * the last owner closes it. lock_application_data_dir creates the folder before taking it, and two
 * further functions derive an application id from the folder's path.
 */
#include "app/instance_lock.hpp"

#include "app/app_state.hpp"
#include "app/data_dir.hpp"
#include "files/hash.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orbisle {

namespace {

std::string errno_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

} // namespace

Result<InstanceLock> InstanceLock::acquire(const std::filesystem::path& data_dir)
{
    const std::filesystem::path file = data_dir / instance_lock_file_name;
    // O_NOFOLLOW makes a symbolic link in the file's place an error, and O_CLOEXEC keeps the
    // descriptor, and the lock with it, out of programs started by exec.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail("Cannot open " + file.string() + ": " + errno_text(errno));
    // From here the object owns fd, so each failing return below also closes it.
    InstanceLock lock(fd);
    // A lock file an older version left readable by others is the user's
    // alone from now on.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        ::fchmod(fd, info.st_mode & 0600);
    // flock ties the lock to this one open of the file, so a second acquire in the same process is
    // refused too. LOCK_NB makes it fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return lock;
    // Saved first, because building a message can change errno.
    const int error = errno;
    if (error == EWOULDBLOCK)
        return fail("Another Orbisle window or command host is already using the data folder " + data_dir.string() +
                    "; only one can use it at a time.");
    // Some network file systems cannot lock at all.
    if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS)
        return lock;
    return fail("Cannot lock " + file.string() + ": " + errno_text(error));
}

// The source is left with -1, so the descriptor is closed only once.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock()
{
    // Closing releases the lock; the file stays for the next start.
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<InstanceLock> lock_application_data_dir()
{
    return InstanceLock::acquire(TRY(create_application_data_dir()));
}

std::string instance_application_id(const std::filesystem::path& data_dir,
                                    const std::optional<std::filesystem::path>& default_data_dir)
{
    // Compared as text, without touching the disk: /a/./b equals /a/b, but a symbolic link to the
    // default folder counts as another folder.
    if (default_data_dir && data_dir.lexically_normal() == default_data_dir->lexically_normal())
        return std::string(app_identifier);
    // An id element: letters and digits, not starting with a digit.
    const std::string digest = hash_bytes(data_dir.lexically_normal().native()).substr(hash_prefix.size(), 16);
    return std::string(app_identifier) + ".Folder" + digest;
}

std::string instance_application_id()
{
    const auto data_dir = application_data_dir();
    if (!data_dir)
        return std::string(app_identifier);
    const auto default_dir = default_application_data_dir();
    return instance_application_id(*data_dir, default_dir ? std::optional(*default_dir) : std::nullopt);
}

} // namespace orbisle
