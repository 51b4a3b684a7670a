// Reading an answer that holds one object with many members: the linear
// parser used for site answers against the insertion-ordered parser, whose
// time grows with the square of the member count.

#include "wp/answer_json.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string object_with_members(std::int64_t count)
{
    std::string text = "{";
    for (std::int64_t i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

void linear_parse(benchmark::State& state)
{
    const std::string text = object_with_members(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(orbisle::parse_json_linear(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(linear_parse)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

void ordered_parse(benchmark::State& state)
{
    const std::string text = object_with_members(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(orbisle::Json::parse(text));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ordered_parse)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
