#pragma once

// What the engine works with: the one store connection behind the one lock,
// the shared HTTP client and the credential store. The application builds
// one at start-up (app/app_state.hpp) and hands it to every command.

#include "core/error.hpp"
#include "context/listing_pages.hpp"
#include "context/folder_watches.hpp"
#include "core/records.hpp"
#include "store/store.hpp"
#include "wp/request_gate.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orbisle {

class HttpClient;
class CredentialStore;
class PluginClient;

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

struct Context {
    Context(std::unique_ptr<Store> store, std::unique_ptr<HttpClient> http,
            std::unique_ptr<CredentialStore> credentials);
    ~Context();

    StoreLock store;
    std::unique_ptr<HttpClient> http_client;
    std::unique_ptr<CredentialStore> credential_store;
    // The listing pages each site's last refresh took in.
    ListingPages listing_pages;
    // The sync folders' watchers, kept between the scans of each site.
    FolderWatches folder_watches;
    // The pauses sites asked for (Retry-After); a site's first pause in a
    // run of them is written to its activity log.
    RequestGates request_gates;

    HttpClient& http() const { return *http_client; }
    CredentialStore& credentials() const { return *credential_store; }
    // The plugin client of every command: its requests pass the sites' gates.
    PluginClient plugin();
};

struct SiteAccess {
    Site site;
    std::string password;
};

struct ItemAccess {
    Site site;
    MediaItem item;
    std::string password;
};

// Read the site (and item) under the store lock, release it, then load the
// password.
Result<SiteAccess> load_site_access(Context& context, std::string_view site_id);
Result<ItemAccess> load_item_access(Context& context, std::string_view site_id, std::string_view media_item_id);

} // namespace orbisle
