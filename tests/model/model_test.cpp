// Randomized, seeded sequences against the sync engine; see
// model_harness.hpp for the steps and the invariants.
//
// ORBISLE_MODEL_SEED=n runs that one seed (printing its steps);
// ORBISLE_MODEL_SEEDS=n changes how many seeds the full run tries.

#include "model/model_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>
#include <iostream>
#include <sstream>

namespace orbisle::testing::model {
namespace {

std::optional<std::uint64_t> env_number(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::strtoull(value, nullptr, 10);
}

// Sequences wait mostly on loopback HTTP and the file system, so several
// run at once, each with its own store, folder and fake server.
// The generated steps of a trace, without the commands' answers (two
// commands at once may finish in either order).
std::string steps_of(const std::string& trace)
{
    std::istringstream in(trace);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("        "))
            out += line + "\n";
    return out;
}

void run_seeds(std::uint64_t first, std::uint64_t count, Options options)
{
    std::atomic<std::uint64_t> next{first};
    std::mutex mutex;
    std::map<std::uint64_t, Outcome> failures;
    int stale = 0;
    auto worker = [&] {
        for (std::uint64_t seed = next++; seed < first + count; seed = next++) {
            Outcome outcome = run_sequence(seed, options);
            std::lock_guard lock(mutex);
            stale += outcome.stale_overwrites;
            if (!outcome.ok)
                failures.emplace(seed, std::move(outcome));
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back(worker);
    for (auto& thread : threads)
        thread.join();
    std::cout << count << " sequences; known lost updates of WordPress edits not yet refreshed: " << stale << "\n";
    int shown = 0;
    for (const auto& [seed, outcome] : failures) {
        if (shown++ == 3)
            break;
        ADD_FAILURE() << outcome.failure << "\n"
                      << outcome.trace << "Run it alone: ORBISLE_MODEL_SEED=" << seed << " test_model";
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << count << " seeds failed";
}

TEST(ModelTest, RandomSequencesLoseNothingAndConverge)
{
    if (auto seed = env_number("ORBISLE_MODEL_SEED")) {
        const Outcome outcome = run_sequence(*seed);
        std::cout << outcome.trace;
        EXPECT_TRUE(outcome.ok) << outcome.failure;
        return;
    }
    run_seeds(1, env_number("ORBISLE_MODEL_SEEDS").value_or(300), Options{});
}

// Stalled answers cost the client's low-speed time-out each, so fewer seeds.
TEST(ModelTest, SequencesWithStalledAnswers)
{
    Options options;
    options.stalls = true;
    options.steps = 25;
    run_seeds(100001, env_number("ORBISLE_MODEL_STALL_SEEDS").value_or(20), options);
}

// The same seed runs the same sequence: a printed failing seed reproduces.
TEST(ModelTest, ASeedRepeatsItsSequence)
{
    const Outcome first = run_sequence(7);
    const Outcome second = run_sequence(7);
    EXPECT_EQ(steps_of(first.trace), steps_of(second.trace));
    EXPECT_GT(first.steps_run, 0);
}

} // namespace
} // namespace orbisle::testing::model
