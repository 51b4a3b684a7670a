/*
 * Implements the credential store as a mutex-guarded map from account name to password. Each
 * method takes the lock first; the three store operations then return the injected failure, if one
 * is set, before they touch the map. set_failure and entries skip that check, so failures can be
 * switched and entries inspected at any time.
 */
#include "wp/credential_store_memory.hpp"

namespace orbisle {

namespace {

std::unexpected<Error> store_error(std::string_view detail)
{
    return fail("Credential store error: " + std::string(detail));
}

} // namespace

Done MemoryCredentialStore::store_password(std::string_view site_id, std::string_view username,
                                           std::string_view password)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return store_error(*m_failure);
    // Storing again for the same account replaces the earlier password.
    m_entries.insert_or_assign(credential_account(site_id, username), std::string(password));
    return {};
}

Result<std::string> MemoryCredentialStore::load_password(std::string_view site_id, std::string_view username)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return store_error(*m_failure);
    const auto it = m_entries.find(credential_account(site_id, username));
    if (it == m_entries.end())
        return store_error("No matching credential found");
    return it->second;
}

Done MemoryCredentialStore::delete_password(std::string_view site_id, std::string_view username)
{
    std::lock_guard lock(m_mutex);
    if (m_failure)
        return store_error(*m_failure);
    // Erasing an unknown key does nothing, so a missing entry still succeeds.
    m_entries.erase(credential_account(site_id, username));
    return {};
}

void MemoryCredentialStore::set_failure(std::optional<std::string> detail)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(detail);
}

std::map<std::string, std::string> MemoryCredentialStore::entries() const
{
    std::lock_guard lock(m_mutex);
    return {m_entries.begin(), m_entries.end()};
}

} // namespace orbisle
