// Hashing speed of hash_file against the openssl command-line tool on the
// same 1 GiB file (in the page cache for both), to keep the hottest code of
// every scan within reach of what the library can do.

#include "files/hash.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t file_bytes = std::size_t{1} << 30;

// The 1 GiB file, written on first use and removed at exit.
class BenchFile {
public:
    static const fs::path& path()
    {
        static BenchFile file;
        return file.m_path;
    }

    ~BenchFile()
    {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }

private:
    BenchFile() : m_path(fs::path("/tmp") / ("orbisle-hash-bench-" + std::to_string(::getpid()) + ".bin"))
    {
        std::ofstream out(m_path, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint64_t state = 0x9e3779b97f4a7c15ull;
        for (std::size_t written = 0; written < file_bytes; written += block.size()) {
            for (char& c : block) {
                state ^= state << 13, state ^= state >> 7, state ^= state << 17;
                c = static_cast<char>(state);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        if (!out.flush())
            throw std::runtime_error("could not write " + m_path.string());
    }

    fs::path m_path;
};

std::string openssl_dgst(const fs::path& path)
{
    const std::string command = "openssl dgst -sha256 -r '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("could not run openssl");
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (::pclose(pipe) != 0 || !read)
        throw std::runtime_error("openssl dgst failed");
    return "sha256:" + std::string(line, 64);
}

void hash_file_1gib(benchmark::State& state)
{
    const fs::path& path = BenchFile::path();
    std::string digest;
    for (auto _ : state) {
        auto hash = orbisle::hash_file(path);
        if (!hash) {
            state.SkipWithError(hash.error().message.c_str());
            return;
        }
        digest = *hash;
        benchmark::DoNotOptimize(digest);
    }
    if (digest != openssl_dgst(path))
        state.SkipWithError("hash_file and openssl disagree");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}

double children_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void openssl_dgst_1gib(benchmark::State& state)
{
    const fs::path& path = BenchFile::path();
    const double cpu_before = children_cpu_seconds();
    for (auto _ : state)
        benchmark::DoNotOptimize(openssl_dgst(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
    // The child's own CPU time, comparable to hash_file's CPU column on a
    // busy machine where wall-clock times wander.
    state.counters["child_cpu_ms"] =
        (children_cpu_seconds() - cpu_before) * 1000 / static_cast<double>(state.iterations());
}

// Wall-clock time: the openssl run happens in a child process.
BENCHMARK(hash_file_1gib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(openssl_dgst_1gib)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5);

} // namespace
