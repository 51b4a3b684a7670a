#include "files/hash.hpp"

#include "files/paths.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace orbisle {

namespace {

const EVP_MD* sha256_method()
{
    // Fetched once: the implicit fetch of EVP_sha256() costs a lookup per file.
    static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (method == nullptr)
        throw std::runtime_error("SHA-256 is not available in OpenSSL");
    return method;
}

std::string errno_text(int error)
{
    return os_error_text(std::error_code(error, std::system_category()));
}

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
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1 ||
        EVP_DigestInit_ex(m_context.get(), sha256_method(), nullptr) != 1)
        throw std::runtime_error("SHA-256 finalisation failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text(hash_prefix);
    text.reserve(hash_prefix.size() + 2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0f]);
    }
    return text;
}

Result<std::string> hash_file(const std::filesystem::path& path)
{
    // Non-blocking open: a named pipe in the folder must not stall a scan.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return fail(errno_text(errno));
    struct stat info{};
    if (::fstat(file.get(), &info) != 0)
        return fail(errno_text(errno));
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode))
        return fail(path_text(path) + " is not a file.");
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Sha256 sha;
    std::vector<char> buffer(hash_read_size);
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno_text(errno));
        }
        if (count == 0)
            break;
        sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    return sha.finish();
}

std::string hash_bytes(std::string_view bytes)
{
    Sha256 sha;
    sha.update(bytes);
    return sha.finish();
}

} // namespace orbisle
