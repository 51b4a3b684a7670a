#include "files/atomic_write.hpp"

#include "core/clock.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

#include <fcntl.h>
#include <stdio.h>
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

// Removes the temporary file unless the write got through.
class TempFile {
public:
    explicit TempFile(fs::path path) : m_path(std::move(path)) {}
    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    Done open()
    {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return fail_errno(errno);
        return {};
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
    // file or the new one, never an empty one.
    Done close()
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            return fail_errno(error);
        }
        if (::close(fd) != 0)
            return fail_errno(errno);
        return {};
    }

    const fs::path& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    fs::path m_path;
    int m_fd = -1;
    bool m_kept = false;
};

} // namespace

bool is_atomic_write_temp_name(std::string_view name)
{
    return name.starts_with(temp_prefix) && name.ends_with(temp_suffix);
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

PreparedWrite::PreparedWrite(fs::path temp, fs::path target, std::string hash, AtomicWrite options)
    : m_temp(std::move(temp)), m_target(std::move(target)), m_hash(std::move(hash)), m_options(std::move(options)),
      m_pending(true)
{
}

PreparedWrite::PreparedWrite(PreparedWrite&& other) noexcept
    : m_temp(std::move(other.m_temp)), m_target(std::move(other.m_target)), m_hash(std::move(other.m_hash)),
      m_options(std::move(other.m_options)), m_pending(std::exchange(other.m_pending, false))
{
}

PreparedWrite& PreparedWrite::operator=(PreparedWrite&& other) noexcept
{
    if (this != &other) {
        discard();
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
    if (!std::exchange(m_pending, false))
        return;
    std::error_code ignored;
    fs::remove(m_temp, ignored);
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
    TempFile temp(folder / (std::string(temp_prefix) + new_uuid() + std::string(temp_suffix)));
    TRY(temp.open());
    TRY(source([&temp](std::string_view bytes) { return temp.write(bytes); }));
    TRY(temp.close());

    // Hash what reached the disk, not what was meant to be written.
    std::string hash = TRY(hash_file(temp.path()));
    if (options.expected && hash != options.expected->hash)
        return fail(options.expected->mismatch_message);
    temp.keep();
    return PreparedWrite(temp.path(), target, std::move(hash), options);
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
