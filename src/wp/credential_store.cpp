/*
 * Builds the key under which both stores file a password, without validating either part.
 */
#include "wp/credential_store.hpp"

namespace orbisle {

std::string credential_account(std::string_view site_id, std::string_view username)
{
    std::string account(site_id);
    account += ':';
    account += username;
    return account;
}

} // namespace orbisle
