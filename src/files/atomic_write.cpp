#include "files/atomic_write.hpp"

#include "core/clock.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace orbisle {

namespace {

constexpr std::string_view temp_prefix = ".orbisle-";
constexpr std::string_view temp_suffix = ".tmp";

std::unexpected<Error> fail_errno(int error)
{
    return fail(os_error_text(std::error_code(error, std::system_category())));
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the temporary file unless the write got through. While it lives
// it holds a lock on the file, which tells the scans that a running command
// owns it; a crash releases the lock and leaves a stray for the next scan.
class TempFile {
public:
    explicit TempFile(fs::path folder) : m_folder(std::move(folder)) {}
    ~TempFile()
    {
        if (!m_kept && !m_path.empty()) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    Done open()
    {
        // A scan that took the lock of a fresh file before us removes it:
        // then a new name is taken.
        for (int attempt = 0;; ++attempt) {
            m_path = m_folder / (std::string(temp_prefix) + new_uuid() + std::string(temp_suffix));
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0)
                return fail_errno(errno);
            // A file system without locks (some shares) still gets its
            // write; scans there cannot lock a stray either, so keep it.
            const bool taken = ::flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            struct stat opened {};
            struct stat named {};
            if (!taken && ::fstat(m_fd, &opened) == 0 && ::lstat(m_path.c_str(), &named) == 0 &&
                same_inode(opened, named))
                return {};
            ::close(m_fd);
            m_fd = -1;
            m_path.clear(); // the scan that took it removes it
            if (attempt == 2)
                return fail_errno(EAGAIN);
        }
    }

    Done write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t count = ::write(m_fd, bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return fail_errno(errno);
            }
            bytes.remove_prefix(static_cast<std::size_t>(count));
        }
        return {};
    }

    // Flushed to the disk before the rename, so a crash leaves the old
    // file or the new one, never an empty one. The file stays open (and
    // locked) until the rename is done.
    Done sync()
    {
        if (::fsync(m_fd) != 0)
            return fail_errno(errno);
        return {};
    }

    const fs::path& path() const { return m_path; }
    // The file stays, and its descriptor (with the lock) goes to the caller.
    int keep()
    {
        m_kept = true;
        return std::exchange(m_fd, -1);
    }

private:
    fs::path m_folder;
    fs::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

bool is_lowercase_uuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// A file that replaces another keeps who may read and write it: a photo the
// user made private stays private, a shared one stays shared with its group.
// Only the read, write and execute bits carry over (bytes from a site never
// become set-id), and the group only where the process may set it.
void keep_access_of(const fs::path& target, int fd)
{
    struct stat old {};
    if (fd < 0 || ::lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return;
    struct stat now {};
    if (::fstat(fd, &now) == 0 && now.st_gid != old.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)::fchmod(fd, old.st_mode & 0777);
}

} // namespace

bool is_atomic_write_temp_name(std::string_view name)
{
    if (!name.starts_with(temp_prefix) || !name.ends_with(temp_suffix))
        return false;
    name.remove_prefix(temp_prefix.size());
    name.remove_suffix(temp_suffix.size());
    return is_lowercase_uuid(name);
}

bool remove_if_stray_temp_file(const fs::path& path)
{
    if (!is_atomic_write_temp_name(path.filename().native()))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened {};
    struct stat named {};
    // Only a plain file that no live write holds, and still the one at
    // that name when it goes.
    const bool stray = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       ::lstat(path.c_str(), &named) == 0 && same_inode(opened, named) &&
                       ::unlink(path.c_str()) == 0;
    ::close(fd);
    return stray;
}

Done rename_without_replacing(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    // Some file systems (network shares, FAT) cannot do it in one step.
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP)
        return fail_errno(error);
    if (entry_exists(to))
        return fail_errno(EEXIST);
    std::error_code renamed;
    fs::rename(from, to, renamed);
    if (renamed)
        return fail(os_error_text(renamed));
    return {};
}

PreparedWrite::PreparedWrite(int fd, fs::path temp, fs::path target, std::string hash, AtomicWrite options)
    : m_fd(fd), m_temp(std::move(temp)), m_target(std::move(target)), m_hash(std::move(hash)),
      m_options(std::move(options)), m_pending(true)
{
}

PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_temp(std::move(other.m_temp)), m_target(std::move(other.m_target)),
      m_hash(std::move(other.m_hash)), m_options(std::move(other.m_options)),
      m_pending(std::exchange(other.m_pending, false))
{
}

PreparedWrite& PreparedWrite::operator=(PreparedWrite&& other) noexcept
{
    if (this != &other) {
        discard();
        m_fd = std::exchange(other.m_fd, -1);
        m_temp = std::move(other.m_temp);
        m_target = std::move(other.m_target);
        m_hash = std::move(other.m_hash);
        m_options = std::move(other.m_options);
        m_pending = std::exchange(other.m_pending, false);
    }
    return *this;
}

PreparedWrite::~PreparedWrite()
{
    discard();
}

void PreparedWrite::discard()
{
    if (std::exchange(m_pending, false)) {
        std::error_code ignored;
        fs::remove(m_temp, ignored);
    }
    // Closing releases the lock that told scans the file is ours.
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

Result<std::string> PreparedWrite::commit()
{
    if (!m_pending)
        return fail("The file was already put in place or dropped.");
    // Whatever happens below, the temporary file is not left behind.
    struct Dropper {
        PreparedWrite* self;
        ~Dropper() { self->discard(); }
    } dropper{this};
    if (m_options.before_replace)
        TRY(m_options.before_replace(m_target));
    keep_access_of(m_target, m_fd);

    if (m_options.existing == ExistingTarget::Keep) {
        TRY(rename_without_replacing(m_temp, m_target));
    } else {
        std::error_code renamed;
        fs::rename(m_temp, m_target, renamed);
        if (renamed)
            return fail(os_error_text(renamed));
    }
    m_pending = false;
    return m_hash;
}

Result<PreparedWrite> prepare_file_write(const fs::path& target, const ByteSource& source, const AtomicWrite& options)
{
    TRY(ensure_parent_dir(target));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    TempFile temp(folder);
    TRY(temp.open());
    TRY(source([&temp](std::string_view bytes) { return temp.write(bytes); }));
    TRY(temp.sync());

    // Hash what reached the disk, not what was meant to be written.
    std::string hash = TRY(hash_file(temp.path()));
    if (options.expected && hash != options.expected->hash)
        return fail(options.expected->mismatch_message);
    const fs::path path = temp.path();
    return PreparedWrite(temp.keep(), path, target, std::move(hash), options);
}

Result<std::string> write_file_atomically(const fs::path& target, const ByteSource& source,
                                          const AtomicWrite& options)
{
    auto prepared = TRY(prepare_file_write(target, source, options));
    return prepared.commit();
}

Result<std::string> write_file_atomically(const fs::path& target, std::string_view bytes,
                                          const AtomicWrite& options)
{
    return write_file_atomically(
        target, [bytes](const ByteSink& sink) { return sink(bytes); }, options);
}

Result<std::string> copy_file_atomically(const fs::path& target, const fs::path& source,
                                         const AtomicWrite& options)
{
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const ByteSource read_source = [fd](const ByteSink& sink) -> Done {
        std::vector<char> buffer(hash_read_size);
        for (;;) {
            const ssize_t count = ::read(fd, buffer.data(), buffer.size());
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return fail_errno(errno);
            }
            if (count == 0)
                return {};
            TRY(sink(std::string_view(buffer.data(), static_cast<std::size_t>(count))));
        }
    };
    return write_file_atomically(target, read_source, options);
}

} // namespace orbisle
