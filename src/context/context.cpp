#include "context/context.hpp"

#include "app/data_dir.hpp"
#include "wp/credential_store.hpp"
#include "wp/http_client.hpp"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace orbisle {

StoreLock::StoreLock(std::unique_ptr<Store> store) : m_store(std::move(store)) {}

StoreLock::Guard::Guard(StoreLock* owner, std::unique_lock<std::mutex> lock)
    : m_owner(owner), m_store(owner->m_store.get()), m_lock(std::move(lock)),
      m_uncaught(std::uncaught_exceptions())
{
}

StoreLock::Guard::Guard(Guard&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_store(std::exchange(other.m_store, nullptr)),
      m_lock(std::move(other.m_lock)), m_uncaught(other.m_uncaught)
{
}

StoreLock::Guard::~Guard()
{
    // Leaving by a fault means the store may be half-way through a change
    // nobody will finish: nobody may take it after this.
    if (m_owner && m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
        m_owner->poison();
}

Result<StoreLock::Guard> StoreLock::lock()
{
    if (poisoned())
        return fail(std::string(poisoned_lock_message));
    std::unique_lock<std::mutex> lock(m_mutex);
    // The previous holder may have poisoned it while we waited.
    if (poisoned())
        return fail(std::string(poisoned_lock_message));
    return Guard(this, std::move(lock));
}

AppState::AppState(std::unique_ptr<Store> store, std::unique_ptr<HttpClient> http,
                   std::unique_ptr<CredentialStore> credentials)
    : store(std::move(store)), http_client(std::move(http)), credential_store(std::move(credentials))
{
}

AppState::~AppState() = default;

Result<std::unique_ptr<AppState>> start_app_state()
{
    const auto data_dir = TRY(application_data_dir());
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec)
        return fail("Cannot create the application data directory " + data_dir.string() + ": " + ec.message());
    auto store = TRY(Store::open(data_dir));
    auto http = TRY(HttpClient::create(std::string(user_agent)));
    auto credentials = TRY(make_platform_credential_store());
    return std::make_unique<AppState>(std::move(store), std::move(http), std::move(credentials));
}

} // namespace orbisle
