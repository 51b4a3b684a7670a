#pragma once

// How the programs (the window and the command host) use memory around
// commands. A command on a whole site (a scan, a refresh, a list) takes tens
// of megabytes while it reads the site's rows, even when its answer carries
// only what changed. Handing that memory back to the system after every
// command makes the next one map fresh pages and fault every one of them
// in, which costs more than the work; keeping it for good leaves a program
// at rest holding the most any command ever took. So freed memory is handed
// back once answers stop coming for a moment: the commands of one pulse
// reuse each other's memory, and a program at rest holds only what it uses.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace orbisle {

// Answers from this size up are whole lists, whose text is let go of at once.
inline constexpr std::size_t large_answer_bytes = 256 * 1024;

// Few allocator arenas: every worker thread builds whole lists, and each
// arena would keep the memory of the largest it ever built. Call first thing
// in main, before any thread starts.
void tune_allocator();

// Hands the free memory of every arena back to the system.
void release_free_memory();

// Calls `release` once no answer was sent for `quiet`.
class MemoryRelease {
public:
    explicit MemoryRelease(std::chrono::milliseconds quiet = std::chrono::seconds(1),
                           std::function<void()> release = release_free_memory);
    ~MemoryRelease();
    MemoryRelease(const MemoryRelease&) = delete;
    MemoryRelease& operator=(const MemoryRelease&) = delete;

    // Called after each answer has been sent and its memory freed.
    void after_answer();

private:
    void run();

    const std::chrono::milliseconds m_quiet;
    const std::function<void()> m_release;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orbisle
