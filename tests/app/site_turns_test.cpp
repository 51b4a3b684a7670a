// Commands that change a site take turns with the other commands of that
// site, and only with them.

#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace orbisle::testing {
namespace {

using namespace std::chrono_literals;

Command made_for_test(std::string name, Lane lane, bool changes_site, std::function<Result<Json>(Context&)> body)
{
    return {std::move(name), lane, [body](const CommandArgs&) -> Result<CommandBody> { return CommandBody(body); },
            changes_site};
}

using SiteTurnsTest = AppTest;

// Commands that change one site run one after another; the one that waits
// holds no lane, so reads of that site and changes of another site go on.
TEST_F(SiteTurnsTest, ChangesOfOneSiteWaitForEachOtherAndNothingElseWaits)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
        changed.notify_all();
    };
    auto ran = [&](std::string_view what) { return std::ranges::find(order, what) != order.end(); };
    const auto changing = [](std::string name, Lane lane, std::function<Result<Json>(Context&)> body) {
        return made_for_test(std::move(name), lane, true, std::move(body));
    };
    CommandRegistry registry;
    // "hold" ends once "read" and "other" ran, or as soon as "wait" runs,
    // which it may only do after "hold" has ended.
    registry.add(changing("hold", Lane::Pool, [&](Context&) -> Result<Json> {
        note("hold starts");
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, 60s, [&] { return (ran("read") && ran("other")) || ran("wait"); });
        }
        note("hold ends");
        return Json(nullptr);
    }));
    registry.add(changing("wait", Lane::Serial, [&](Context&) -> Result<Json> {
        note("wait");
        return Json(nullptr);
    }));
    registry.add(made_for_test("read", Lane::Serial, false, [&](Context&) -> Result<Json> {
        note("read");
        return Json(nullptr);
    }));
    registry.add(changing("other", Lane::Pool, [&](Context&) -> Result<Json> {
        note("other");
        return Json(nullptr);
    }));
    Dispatcher dispatcher(*state, std::move(registry));

    const Json site_a = {{"siteId", "a"}};
    dispatcher.dispatch("hold", site_a, [](Result<Json>) {});
    {
        // The others come once "hold" holds the site.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 60s, [&] { return ran("hold starts"); });
    }
    dispatcher.dispatch("wait", site_a, [](Result<Json>) {});
    dispatcher.dispatch("read", site_a, [](Result<Json>) {});
    dispatcher.dispatch("other", Json{{"siteId", "b"}}, [](Result<Json>) {});
    dispatcher.wait_idle();

    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(order.front(), "hold starts");
    EXPECT_THAT(std::vector(order.begin() + 1, order.begin() + 3), ::testing::UnorderedElementsAre("read", "other"));
    EXPECT_EQ(order[3], "hold ends");
    EXPECT_EQ(order[4], "wait");
}

// A closing program waits a bounded time for calls still running.
TEST_F(SiteTurnsTest, WaitingForIdleCanGiveUp)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    CommandRegistry registry;
    registry.add(made_for_test("stuck", Lane::Pool, true, [&](Context&) -> Result<Json> {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 60s, [&] { return released; });
        return Json(nullptr);
    }));
    Dispatcher dispatcher(*state, std::move(registry));
    dispatcher.dispatch("stuck", Json{{"siteId", "a"}}, [](Result<Json>) {});
    EXPECT_FALSE(dispatcher.wait_idle_for(50ms));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    EXPECT_TRUE(dispatcher.wait_idle_for(60s));
}

} // namespace
} // namespace orbisle::testing
