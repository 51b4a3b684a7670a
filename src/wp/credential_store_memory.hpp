#pragma once

// A credential store that keeps entries in memory, for tests and tools that
// must not touch the user's keyring.

#include "wp/credential_store.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace orbisle {

class MemoryCredentialStore final : public CredentialStore {
public:
    Done store_password(std::string_view site_id, std::string_view username, std::string_view password) override;
    Result<std::string> load_password(std::string_view site_id, std::string_view username) override;
    Done delete_password(std::string_view site_id, std::string_view username) override;

    // While set, every operation fails with "Credential store error: {detail}".
    void set_failure(std::optional<std::string> detail);
    // The entries by account name.
    std::map<std::string, std::string> entries() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_entries;
    std::optional<std::string> m_failure;
};

} // namespace orbisle
