#pragma once

// Application passwords live only in the operating system's credential
// store, one entry per connected site under the service "orbisle" and the
// account "{site id}:{username}".

#include "core/error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace orbisle {

inline constexpr std::string_view credential_service = "orbisle";

std::string credential_account(std::string_view site_id, std::string_view username);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Failures: "Credential store error: {detail}".
    virtual Done store_password(std::string_view site_id, std::string_view username, std::string_view password) = 0;
    // A missing entry: "Credential store error: No matching credential found".
    virtual Result<std::string> load_password(std::string_view site_id, std::string_view username) = 0;
    // Reports only a failure to address the entry; a missing entry is fine.
    virtual Done delete_password(std::string_view site_id, std::string_view username) = 0;
    // Ends every call that is waiting (on a keyring's unlock prompt, on a
    // service that does not answer) and fails every later one, for a
    // program that is closing.
    virtual void cancel_pending() {}
};

// The platform's store (libsecret's Secret Service on Linux).
Result<std::unique_ptr<CredentialStore>> make_platform_credential_store();

} // namespace orbisle
