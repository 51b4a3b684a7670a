// Lanes, answers and faults of the dispatcher, with commands made for the test.

#include "support/site_fixture.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orbisle::testing {
namespace {

using namespace std::chrono_literals;

// A gate a command can wait on, with a time-out so a missing overlap fails
// the test instead of hanging it. The time-out is generous: on a loaded
// machine a pool thread can wait seconds to be scheduled.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    // Stays true once set, so a wait that starts after the release returns at once.
    bool open = false;

    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    // True when the gate is open, false when the time runs out first. The predicate is checked
    // before sleeping and after each wake-up, so neither an early release nor a spurious wake-up
    // gives a wrong result.
    bool wait()
    {
        std::unique_lock lock(mutex);
        return opened.wait_for(lock, 60s, [this] { return open; });
    }
};

// Builds a registry entry whose decoder accepts whatever it is given and hands back a copy of
// `body`. A refusal over arguments in these tests therefore comes from the dispatcher and not from
// the command.
Command command(std::string name, Lane lane, std::function<Result<Json>(Context&)> body)
{
    return {std::move(name), lane, [body](const CommandArgs&) -> Result<CommandBody> { return CommandBody(body); }};
}

using DispatcherTest = AppTest;

TEST_F(DispatcherTest, RejectsUnknownNamesAndNonObjectArgumentsBeforeAnyBody)
{
    // Atomic because the body runs on a pool thread while the test thread reads the count.
    std::atomic<int> runs{0};
    CommandRegistry registry;
    registry.add(command("probe", Lane::Pool, [&](Context&) -> Result<Json> {
        ++runs;
        return Json("ran");
    }));
    Dispatcher dispatcher(*state, std::move(registry));

    struct Case {
        std::string name;
        Json args;
        std::string expected; // empty: accepted
    };
    // Names are matched with their case, so "Probe" does not find "probe". Null stands for no
    // arguments and is accepted, while an array or a string is refused.
    const std::vector<Case> cases = {
        {"nope", Json::object(), "Unknown command: nope"},
        {"Probe", Json::object(), "Unknown command: Probe"},
        {"probe", Json::array(), "Invalid arguments for command `probe`: arguments must be a JSON object"},
        {"probe", Json("x"), "Invalid arguments for command `probe`: arguments must be a JSON object"},
        {"probe", Json(), ""},
        {"probe", Json{{"unused", 1}}, ""},
    };
    int accepted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args.dump());
        auto answer = call(dispatcher, c.name, c.args);
        if (c.expected.empty()) {
            ++accepted;
            ASSERT_TRUE(answer) << answer.error().message;
            EXPECT_EQ(*answer, Json("ran"));
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message, c.expected);
        }
    }
    // Two of the six cases are accepted, so a count of 2 shows that the four refused calls did not
    // reach the body.
    EXPECT_EQ(runs.load(), accepted);
}

TEST_F(DispatcherTest, SerialCommandsNeverOverlap)
{
    std::atomic<int> active{0};
    // The highest number of bodies seen running at once; `active` is the number running now.
    std::atomic<int> most{0};
    CommandRegistry registry;
    registry.add(command("serial", Lane::Serial, [&](Context&) -> Result<Json> {
        int now = ++active;
        int seen = most.load();
        // Raises `most` to `now` without overwriting a higher value from another thread: a failed
        // exchange reloads `seen`, and the loop ends once `seen` is no lower than `now`. Two
        // overlapping bodies would count 1 and 2 and leave 2 here.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Keeps the body active long enough for a second one, if the lane let it in, to be
        // counted.
        std::this_thread::sleep_for(10ms);
        --active;
        return Json(nullptr);
    }));
    Dispatcher dispatcher(*state, std::move(registry));

    // Dispatch from several threads at once as well.
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            // Three threads with four calls each put 12 calls in the lane.
            for (int i = 0; i < 4; ++i)
                dispatcher.dispatch("serial", Json(), [](Result<Json>) {});
        });
    for (auto& caller : callers)
        caller.join();
    // Joining the callers only ends the dispatching; calls may still be queued, so `most` is read
    // after this wait.
    dispatcher.wait_idle();
    EXPECT_EQ(most.load(), 1);
}

TEST_F(DispatcherTest, PoolCommandsOverlapEachOtherAndTheSerialLaneAndAnswerOutOfOrder)
{
    // The gates are declared before the dispatcher, so they are destroyed after it and the bodies'
    // references stay valid.
    Gate fast_done;
    Gate serial_done;
    CommandRegistry registry;
    // "slow" can only finish after "fast" (pool) and "serial" have been
    // answered, which requires them to run while it is still running.
    registry.add(command("slow", Lane::Pool, [&](Context&) -> Result<Json> {
        // Without overlap a wait times out and "no overlap" is recorded in place of "slow", which
        // fails the check on the last entry.
        if (!fast_done.wait() || !serial_done.wait())
            return fail("no overlap");
        return Json("slow");
    }));
    registry.add(command("fast", Lane::Pool, [&](Context&) -> Result<Json> { return Json("fast"); }));
    registry.add(command("serial", Lane::Serial, [&](Context&) -> Result<Json> { return Json("serial"); }));
    Dispatcher dispatcher(*state, std::move(registry));

    // Guards `order`, since answers can arrive on different threads.
    std::mutex mutex;
    std::vector<std::string> order;
    // The gates open once an answer has been recorded, so "slow" is answered
    // after both others whatever the threads' timing.
    auto record = [&](Result<Json> result) {
        const std::string text = result ? result->get<std::string>() : result.error().message;
        {
            std::lock_guard lock(mutex);
            order.push_back(text);
        }
        if (text == "fast")
            fast_done.release();
        if (text == "serial")
            serial_done.release();
    };
    // Dispatched first on purpose: if calls ran strictly one after another, the other two would be
    // stuck behind it.
    dispatcher.dispatch("slow", Json(), record);
    dispatcher.dispatch("fast", Json(), record);
    dispatcher.dispatch("serial", Json(), record);
    dispatcher.wait_idle();

    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order.back(), "slow");
}

TEST_F(DispatcherTest, AFaultInsideTheLockPoisonsItForEveryLaterCommand)
{
    // Starts from the real commands so that `list_sites` can show how the lock's state affects a
    // command not made for this test.
    CommandRegistry registry = default_commands();
    registry.add(command("fail_plainly_inside", Lane::Serial, [](Context& s) -> Result<Json> {
        // The guard is still held when the failure is returned. Leaving by a normal return must
        // not poison the lock.
        auto store = TRY(s.store.lock());
        return fail("ordinary failure");
    }));
    registry.add(command("throw_outside", Lane::Pool, [](Context&) -> Result<Json> {
        throw std::runtime_error("outside");
    }));
    registry.add(command("throw_inside", Lane::Pool, [](Context& s) -> Result<Json> {
        auto store = TRY(s.store.lock());
        // Here the guard is destroyed by stack unwinding, which is the case that has to poison the
        // lock.
        throw std::runtime_error("boom");
    }));
    Dispatcher dispatcher(*state, std::move(registry));

    // Ordinary failures and faults without the lock leave it usable.
    EXPECT_EQ(call(dispatcher, "fail_plainly_inside").error().message, "ordinary failure");
    EXPECT_EQ(call(dispatcher, "throw_outside").error().message, "Internal error: outside");
    ASSERT_TRUE(call(dispatcher, "list_sites"));
    EXPECT_FALSE(state->store.poisoned());

    EXPECT_EQ(call(dispatcher, "throw_inside").error().message, "Internal error: boom");
    EXPECT_TRUE(state->store.poisoned());
    // By now even the command that only returned its own failure gets the lock's error, because
    // TRY leaves the body before that failure is reached.
    for (auto name : {"list_sites", "fail_plainly_inside"}) {
        auto answer = call(dispatcher, name);
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error().message, "poisoned lock: another task failed inside");
    }
    // Locking without the dispatcher gives the same message, so the poisoned state belongs to the
    // store's lock.
    auto direct = state->store.lock();
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message, "poisoned lock: another task failed inside");
}

TEST_F(DispatcherTest, AFaultWhileDecodingIsAnsweredOnTheSpot)
{
    CommandRegistry registry;
    // Registered without the helper because the decoder itself has to throw, before there is a
    // body to run.
    registry.add({"bad_decoder", Lane::Pool, [](const CommandArgs&) -> Result<CommandBody> {
                      throw std::runtime_error("decoder");
                  }});
    Dispatcher dispatcher(*state, std::move(registry));
    EXPECT_EQ(call(dispatcher, "bad_decoder").error().message, "Internal error: decoder");
    EXPECT_FALSE(state->store.poisoned());
}

TEST_F(DispatcherTest, DestructionWaitsForQueuedCallsAndAnswersEachOnce)
{
    // Outlives the inner block, so callbacks that run while the dispatcher is being destroyed can
    // still add to it.
    std::atomic<int> answers{0};
    {
        CommandRegistry registry;
        registry.add(command("nap", Lane::Pool, [](Context&) -> Result<Json> {
            std::this_thread::sleep_for(5ms);
            return Json(1);
        }));
        registry.add(command("nap_serial", Lane::Serial, [](Context&) -> Result<Json> {
            std::this_thread::sleep_for(5ms);
            return Json(1);
        }));
        Dispatcher dispatcher(*state, std::move(registry));
        for (int i = 0; i < 10; ++i) {
            // A success adds 1 and a failure 100. Twenty successes give 20, one lost answer gives
            // 19, and one failure among them gives 119.
            dispatcher.dispatch("nap", Json(), [&](Result<Json> r) { answers += r ? 1 : 100; });
            dispatcher.dispatch("nap_serial", Json(), [&](Result<Json> r) { answers += r ? 1 : 100; });
        }
    }
    EXPECT_EQ(answers.load(), 20);
}

} // namespace
} // namespace orbisle::testing
