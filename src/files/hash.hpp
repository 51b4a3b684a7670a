#pragma once

// Content hashes: "sha256:" followed by the 64 lowercase hexadecimal digits
// of the SHA-256 digest, the form the plugin reports too.

#include "core/error.hpp"

#include <filesystem>
#include <memory>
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

std::string hash_bytes(std::string_view bytes);

} // namespace orbisle
