// Randomized model-based sync sequences (tests/model/model_harness.hpp):
// runs many seeds and reports sequences per second. A failing seed stops the
// benchmark with its message so it can be run alone by test_model.

#include "model/model_harness.hpp"

#include <benchmark/benchmark.h>

namespace {

void BM_ModelSequences(benchmark::State& state)
{
    std::uint64_t seed = 1000000;
    std::int64_t sequences = 0;
    for (auto _ : state) {
        const auto outcome = orbisle::testing::model::run_sequence(seed++);
        if (!outcome.ok) {
            state.SkipWithError(outcome.failure.c_str());
            break;
        }
        ++sequences;
    }
    state.counters["sequences_per_second"] = benchmark::Counter(static_cast<double>(sequences), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ModelSequences)->Unit(benchmark::kMillisecond)->Iterations(2000)->UseRealTime();

} // namespace
