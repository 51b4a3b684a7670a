/*
 * Turns file contents or bytes in memory into SHA-256 texts and tells whether a file is still the
 * version that was hashed. hash_file_keyed() does the file work: it notes the time, opens the
 * file, takes its FileKey from the open descriptor and only then feeds the bytes to a Sha256. That
 * key is later compared with a fresh one read from the path, to reuse a recorded hash or to guard
 * a step that moves or deletes the file. The armed test actions are shared between threads under a
 * mutex.
 */
#include "files/hash.hpp"

#include "files/paths.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace orbisle {

namespace {

const EVP_MD* sha256_method()
{
    // Fetched once: the implicit fetch of EVP_sha256() costs a lookup per file.
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // A failed fetch is kept as a null pointer and not tried again, so every later call throws
    // here too.
    if (method == nullptr)
        throw std::runtime_error("SHA-256 is not available in OpenSSL");
    return method;
}

std::string errno_text(int error)
{
    return os_error_text(std::error_code(error, std::system_category()));
}

// Closes the descriptor on every way out of hash_file_keyed(), a throwing Sha256 included. Copying
// is deleted because two owners would close the same number twice, and the second close could hit
// a file opened in between.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const
{
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context.get(), sha256_method(), nullptr) != 1)
        throw std::runtime_error("SHA-256 initialisation failed");
}

Sha256::~Sha256() = default;
// A moved-from object holds no context, so it must be assigned to again before update() or
// finish().
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes)
{
    if (EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::finish()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The second call runs only when the first succeeded; it readies the same context for the next
    // message, so the object can be reused without a new allocation.
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1 ||
        EVP_DigestInit_ex(m_context.get(), sha256_method(), nullptr) != 1)
        throw std::runtime_error("SHA-256 finalisation failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(hash_prefix);
    text.reserve(hash_prefix.size() + 2 * length);
    // Two digits per byte, high half first: 0xa3 gives 10 and 3, so "a3". The 32 digest bytes make
    // 64 digits, 71 characters with the prefix.
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

namespace {

// Seconds are widened to 64 bits before the multiplication, so a narrower time type cannot
// overflow: 5 s and 7 ns become 5000000007.
FileKey file_key_of(const struct stat& info)
{
    return FileKey{
        static_cast<std::uint64_t>(info.st_dev),
        static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::uint64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
    };
}

// Must be the real-time clock: recorded_hash_holds() subtracts file time stamps from this value,
// which a monotonic clock would make meaningless.
std::int64_t wall_clock_ns()
{
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr std::int64_t ns_per_second = 1'000'000'000;

// The actions tests arm with run_after_next_hash_of, by native path. The
// count keeps the hashing of every other file to one atomic read.
struct HashSeam {
    // Equals the number of entries in `actions` whenever the mutex is free; each change to the map
    // adjusts it under the same lock.
    std::atomic<int> armed{0};
    std::mutex mutex;
    std::multimap<std::string, std::function<void()>> actions;
};

HashSeam& hash_seam()
{
    static HashSeam seam;
    return seam;
}

// Uses up one action per hash, so two armed for the same path need two hashes. The path must match
// as text: "a/b" and "a//b" are different keys.
void after_hash(const std::filesystem::path& path)
{
    HashSeam& seam = hash_seam();
    if (seam.armed.load(std::memory_order_acquire) == 0)
        return;
    std::function<void()> action;
    {
        std::lock_guard lock(seam.mutex);
        const auto found = seam.actions.find(path.native());
        if (found == seam.actions.end())
            return;
        action = std::move(found->second);
        seam.actions.erase(found);
        seam.armed.fetch_sub(1, std::memory_order_release);
    }
    // Runs after the lock is released and the entry is gone, so the action may itself arm actions
    // or hash files, even this path, without a deadlock or a loop.
    action();
}

} // namespace

void run_after_next_hash_of(const std::filesystem::path& path, std::function<void()> action)
{
    HashSeam& seam = hash_seam();
    std::lock_guard lock(seam.mutex);
    seam.actions.emplace(path.native(), std::move(action));
    seam.armed.fetch_add(1, std::memory_order_release);
}

void forget_hash_actions_for(const std::filesystem::path& path)
{
    HashSeam& seam = hash_seam();
    std::lock_guard lock(seam.mutex);
    const auto dropped = seam.actions.erase(path.native());
    seam.armed.fetch_sub(static_cast<int>(dropped), std::memory_order_release);
}

bool is_same_version(const std::filesystem::path& path, const FileKey& hashed)
{
    // An empty optional never equals a key, so a file that is gone, or is no longer a regular
    // file, counts as changed.
    return regular_file_key(path) == hashed;
}

Done require_same_version(const std::filesystem::path& path, const FileKey& hashed)
{
    if (is_same_version(path, hashed))
        return {};
    return fail(path_text(path.filename()) + " changed on disk while it was being checked; it was left as it is.");
}

std::optional<FileKey> regular_file_key(const std::filesystem::path& path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return file_key_of(info);
}

std::optional<FileKey> plain_file_key(const std::filesystem::path& path)
{
    struct stat info{};
    // lstat() describes the link itself, whose mode is not that of a regular file, so links end
    // here.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return file_key_of(info);
}

std::int64_t timestamp_granularity_ns(const FileKey& key)
{
    // Both stamps must be whole seconds; one with a fraction already shows a finer clock. A fine
    // stamp that happens to fall on a whole second only gets the longer margin.
    if (key.modified_ns % ns_per_second == 0 && key.changed_ns % ns_per_second == 0)
        return 2 * ns_per_second;
    return ns_per_second / 10;
}

bool recorded_hash_holds(const KeyedHash& recorded, const FileKey& now)
{
    if (recorded.key != now)
        return false;
    // The later stamp counts because a program can set the modification time back, while that very
    // act moves the change time. With a last change at 10.05 s and the 0.1 s margin, a hash
    // started at 10.12 s is refused and one at 10.20 s holds. A stamp in the future gives a
    // negative difference and is refused.
    const std::int64_t last_change = std::max(now.modified_ns, now.changed_ns);
    return recorded.hashed_at_ns - last_change > timestamp_granularity_ns(now);
}

Result<std::string> hash_file(const std::filesystem::path& path)
{
    auto keyed = TRY(hash_file_keyed(path));
    return std::move(keyed.hash);
}

// Time, key and bytes are taken in this order so that a write during the read shows up as a newer
// key or falls within the time margin. Operating system errors come back as failures, OpenSSL
// errors as exceptions.
Result<KeyedHash> hash_file_keyed(const std::filesystem::path& path)
{
    KeyedHash keyed;
    keyed.hashed_at_ns = wall_clock_ns();
    // Non-blocking open: a named pipe in the folder must not stall a scan.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return fail(errno_text(errno));
    struct stat info{};
    // Asks the descriptor, not the path, so the key belongs to the file being read even if another
    // is renamed over the path meanwhile.
    if (::fstat(file.get(), &info) != 0)
        return fail(errno_text(errno));
    // Refused before the first read, as a device could deliver bytes without end. A folder passes
    // this check and fails at read().
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode))
        return fail(path_text(path) + " is not a file.");
    keyed.key = file_key_of(info);
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    std::vector<char> buffer(hash_read_size);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            // A signal interrupted the call before it delivered anything, so the same read is
            // repeated.
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        if (count == 0)
            break;
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    keyed.hash = sha.finish();
    // The hash and key are already fixed here, so a change made by the action shows only when the
    // key is compared later.
    after_hash(path);
    return keyed;
}

std::string hash_bytes(std::string_view bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha.finish();
}

} // namespace orbisle
