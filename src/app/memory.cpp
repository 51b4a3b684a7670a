/*
 * One thread sleeps until after_answer sets a due time, waits while later answers push that time
 * on, then calls the release function and sleeps again; destruction drops a release still waiting
 * for its time.
 */
#include "app/memory.hpp"

namespace orbisle {

MemoryRelease::MemoryRelease(std::chrono::milliseconds quiet, std::function<void()> release)
    : m_quiet(quiet), m_release(std::move(release)), m_thread([this] { run(); })
{
}

MemoryRelease::~MemoryRelease()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void MemoryRelease::after_answer()
{
    {
        std::lock_guard lock(m_mutex);
        m_due = std::chrono::steady_clock::now() + m_quiet;
    }
    m_wake.notify_all();
}

void MemoryRelease::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || m_due; });
        if (m_stopping)
            return;
        // Each later answer moves the moment on.
        while (m_due && !m_stopping && std::chrono::steady_clock::now() < *m_due)
            m_wake.wait_until(lock, *m_due);
        if (m_stopping)
            return;
        // Cleared before unlocking, so an answer that arrives during the release sets a new due
        // time that is kept. Unlocking lets after_answer go on meanwhile.
        m_due.reset();
        lock.unlock();
        m_release();
        lock.lock();
    }
}

} // namespace orbisle
