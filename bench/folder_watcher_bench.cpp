// What the folder watcher costs on a library of 10,000 files in 100 or
// 1,000 folders: starting it, a look with nothing queued, a look after ten
// edits, beside the stat walk that a scan without it makes on every pulse.

#include "files/folder_watcher.hpp"
#include "files/hash.hpp"
#include "files/walk.hpp"

#include "support/temp_dir.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orbisle::FolderWatcher;

namespace {

constexpr int library_files = 10'000;

// The files spread evenly over `folders` folders, in ten top folders.
class Library {
public:
    static const Library& of(int folders)
    {
        static std::map<int, std::unique_ptr<Library>> made;
        auto& library = made[folders];
        if (!library)
            library.reset(new Library(folders));
        return *library;
    }

    fs::path root() const { return m_dir.path(); }
    const std::vector<fs::path>& files() const { return m_files; }

private:
    explicit Library(int folders)
    {
        std::vector<fs::path> places;
        for (int i = 0; i < folders; ++i) {
            places.push_back(m_dir / ("group-" + std::to_string(i % 10)) / ("folder-" + std::to_string(i)));
            fs::create_directories(places.back());
        }
        for (int i = 0; i < library_files; ++i) {
            m_files.push_back(places[i % folders] / ("photo-" + std::to_string(i) + ".jpg"));
            orbisle::testing::write_file(m_files.back(), "bytes of a photo");
        }
    }

    orbisle::testing::TempDir m_dir;
    std::vector<fs::path> m_files;
};

void touch(const fs::path& path)
{
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, path.c_str(), now, 0);
}

void start_watching(benchmark::State& state)
{
    const auto& library = Library::of(static_cast<int>(state.range(0)));
    std::size_t folders = 0;
    for (auto _ : state) {
        auto watcher = FolderWatcher::start(library.root());
        folders = watcher.watched_folders();
        benchmark::DoNotOptimize(folders);
    }
    if (folders == 0)
        state.SkipWithError("the library could not be watched");
    state.counters["watches"] = static_cast<double>(folders);
}
BENCHMARK(start_watching)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A watcher past its first (full) look.
FolderWatcher settled_watcher(const fs::path& root)
{
    auto watcher = FolderWatcher::start(root);
    watcher.take_changes();
    watcher.mark_synced();
    return watcher;
}

void look_with_nothing_queued(benchmark::State& state)
{
    const auto& library = Library::of(static_cast<int>(state.range(0)));
    auto watcher = settled_watcher(library.root());
    for (auto _ : state) {
        auto changes = watcher.take_changes();
        watcher.mark_synced();
        if (!changes.nothing())
            state.SkipWithError("an idle look found something");
    }
}
BENCHMARK(look_with_nothing_queued)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void look_after_ten_edits(benchmark::State& state)
{
    const auto& library = Library::of(static_cast<int>(state.range(0)));
    auto watcher = settled_watcher(library.root());
    std::size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Ten files in ten folders, a different ten each time.
        for (int i = 0; i < 10; ++i)
            touch(library.files()[(next++ * 997) % library.files().size()]);
        state.ResumeTiming();
        auto changes = watcher.take_changes();
        watcher.mark_synced();
        if (changes.entries.size() != 10)
            state.SkipWithError("a look after ten edits did not name ten files");
    }
}
BENCHMARK(look_after_ten_edits)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The floor of a scan without the watcher: list every folder and read each
// file's key.
void stat_walk(benchmark::State& state)
{
    const auto& library = Library::of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t keyed = 0;
        for (const auto& entry : orbisle::walk_entries(library.root()))
            keyed += orbisle::plain_file_key(entry.path).has_value();
        if (keyed != library_files)
            state.SkipWithError("the walk missed files");
    }
}
BENCHMARK(stat_walk)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
