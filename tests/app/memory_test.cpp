// Handing freed memory back once answers stop coming.

#include "app/memory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orbisle {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& holds)
{
    for (int i = 0; i < 1000 && !holds(); ++i)
        std::this_thread::sleep_for(10ms);
    return holds();
}

TEST(MemoryRelease, FreedMemoryIsHandedBackOnceAnswersStop)
{
    std::atomic<int> released{0};
    {
        MemoryRelease release(20ms, [&] { ++released; });
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(released.load(), 0) << "nothing to hand back before an answer";
        release.after_answer();
        EXPECT_TRUE(eventually([&] { return released.load() == 1; }));
        release.after_answer();
        release.after_answer();
        EXPECT_TRUE(eventually([&] { return released.load() >= 2; }));
    }
    // Ending with a release still due does not wait for it.
    MemoryRelease later(std::chrono::hours(1), [&] { ++released; });
    later.after_answer();
}

} // namespace
} // namespace orbisle
