#pragma once

// The application state every command receives: the one store connection
// behind the one lock, the shared HTTP client and the credential store.

#include "core/error.hpp"
#include "store/store.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace orbisle {

class HttpClient;
class CredentialStore;

inline constexpr std::string_view poisoned_lock_message = "poisoned lock: another task failed inside";

// The store lock. A holder that leaves by a thrown fault (as opposed to an
// ordinary failure result) poisons it; every later lock() then fails.
class StoreLock {
public:
    explicit StoreLock(std::unique_ptr<Store> store);

    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        Store& operator*() const { return *m_store; }
        Store* operator->() const { return m_store; }

    private:
        friend class StoreLock;
        Guard(StoreLock* owner, std::unique_lock<std::mutex> lock);
        StoreLock* m_owner;
        Store* m_store;
        std::unique_lock<std::mutex> m_lock;
        int m_uncaught;
    };

    Result<Guard> lock();
    bool poisoned() const { return m_poisoned.load(); }
    void poison() { m_poisoned.store(true); }

private:
    std::unique_ptr<Store> m_store;
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
};

struct AppState {
    AppState(std::unique_ptr<Store> store, std::unique_ptr<HttpClient> http,
             std::unique_ptr<CredentialStore> credentials);
    ~AppState();

    StoreLock store;
    std::unique_ptr<HttpClient> http_client;
    std::unique_ptr<CredentialStore> credential_store;

    HttpClient& http() const { return *http_client; }
    CredentialStore& credentials() const { return *credential_store; }
};

inline constexpr std::string_view app_identifier = "app.orbisle.companion";
inline constexpr std::string_view user_agent = "Orbisle Companion/0.1.0";

// The start-up step: resolve and create the data directory, open the store,
// build the HTTP client and the platform credential store.
Result<std::unique_ptr<AppState>> start_app_state();

} // namespace orbisle
