/*
 * Guards the single store with a mutex and a poison flag, and builds the Context that commands
 * work with. Access goes through StoreLock::lock(), whose Guard holds the mutex for its lifetime
 * and sets the flag if an exception unwinds through it. Context also wires the request gates to
 * the activity log, and the load functions gather a site, its item and its password for callers.
 */
#include "context/context.hpp"

#include "core/clock.hpp"
#include "wp/credential_store.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

#include <exception>
#include <utility>

namespace orbisle {

StoreLock::StoreLock(std::unique_ptr<Store> store) : m_store(std::move(store)) {}

// The count of exceptions in flight is the baseline for the destructor. A guard made during
// unwinding starts at 1 and ends at 1, which is no fault of its own; going from 0 to 1 is.
StoreLock::Guard::Guard(StoreLock* owner, std::unique_lock<std::mutex> lock)
    : m_owner(owner), m_store(owner->m_store.get()), m_lock(std::move(lock)),
      m_uncaught(std::uncaught_exceptions())
{
}

// The source loses its owner, so its destructor poisons nothing; the baseline moves along with the
// lock.
StoreLock::Guard::Guard(Guard&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_store(std::exchange(other.m_store, nullptr)),
      m_lock(std::move(other.m_lock)), m_uncaught(other.m_uncaught)
{
}

// The body runs before m_lock is destroyed, so the flag is set while the mutex is still held and
// the next waiter sees it.
StoreLock::Guard::~Guard()
{
    // Leaving by a fault means the store may be half-way through a change
    // nobody will finish: nobody may take it after this.
    if (m_owner && m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught)
        m_owner->poison();
}

Result<StoreLock::Guard> StoreLock::lock()
{
    // Fails at once, without queueing for the mutex.
    if (poisoned())
        return fail(std::string(poisoned_lock_message));
    std::unique_lock<std::mutex> lock(m_mutex);
    // The previous holder may have poisoned it while we waited.
    if (poisoned())
        return fail(std::string(poisoned_lock_message));
    return Guard(this, std::move(lock));
}

namespace {

std::string pause_message(std::chrono::seconds wait, long status)
{
    const auto seconds = wait.count();
    return "WordPress answered HTTP " + status_text(status) + " and asked for a pause of " + std::to_string(seconds) +
           " second" + (seconds == 1 ? "" : "s") + "; nothing is sent to it until the pause ends.";
}

} // namespace

Context::Context(std::unique_ptr<Store> store, std::unique_ptr<HttpClient> http,
                 std::unique_ptr<CredentialStore> credentials)
    : store(std::move(store)), http_client(std::move(http)), credential_store(std::move(credentials))
{
    // this->store is the member; the plain name would be the constructor's parameter, already
    // moved from.
    request_gates.set_report([this](std::string_view site_url, std::chrono::seconds wait, long status) {
        // Called without the store lock, between requests. Losing the line
        // to a store failure must not fail the request that asked.
        auto locked = this->store.lock();
        if (!locked)
            return;
        auto sites = (*locked)->list_sites();
        if (!sites)
            return;
        // Both addresses go through gate_key, so every stored site sharing the paused gate gets
        // the line.
        const std::string key = gate_key(site_url);
        for (const Site& site : *sites)
            if (gate_key(site.url) == key)
                (void)(*locked)->record_event(site.id, std::nullopt, EventType::remote_media_added, EventStatus::error,
                                              pause_message(wait, status), now_timestamp());
    });
}

// Defined here because the unique_ptr members need HttpClient and CredentialStore to be complete
// types when destroyed.
Context::~Context() = default;

PluginClient Context::plugin()
{
    return PluginClient(http(), request_gates);
}

Result<SiteAccess> load_site_access(Context& context, std::string_view site_id)
{
    Site site;
    {
        auto store = TRY(context.store.lock());
        site = TRY(store->get_site(site_id));
    }
    std::string password = TRY(context.credentials().load_password(site.id, site.username));
    return SiteAccess{std::move(site), std::move(password)};
}

Result<ItemAccess> load_item_access(Context& context, std::string_view site_id, std::string_view media_item_id)
{
    Site site;
    MediaItem item;
    {
        auto store = TRY(context.store.lock());
        site = TRY(store->get_site(site_id));
        // Read under the same hold of the lock as the site, so the two belong together.
        item = TRY(store->get_item(site.id, media_item_id));
    }
    std::string password = TRY(context.credentials().load_password(site.id, site.username));
    return ItemAccess{std::move(site), std::move(item), std::move(password)};
}

} // namespace orbisle
