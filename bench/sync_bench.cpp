// The periodic sync work on a large site: 10,000 attachments of 16 KiB on
// the fake plugin server (over loopback) and the same 10,000 files in the
// sync folder. The unchanged refresh and the unchanged scan run every few
// seconds in the page, so they must stay well under the pulse.

#include "context/context.hpp"
#include "core/clock.hpp"
#include "app/commands.hpp"
#include "files/paths.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "wp/credential_store_memory.hpp"
#include "wp/http_client.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

namespace orbisle {
namespace {

namespace fs = std::filesystem;
using testing::FakePluginServer;

// All four benchmarks share one LargeSite, built on the first call to large_site: a fake server, a
// context with a store, and a temporary directory. BM_FirstRefresh connects a new site for every
// iteration, while the other three use the single site that mirrored() prepares once by
// refreshing, writing the files and scanning. Failed results become exceptions through must, so a
// broken step is not timed as if it had worked.
constexpr int attachment_count = 10'000;
constexpr std::size_t file_size_bytes = 16 * 1024;

// The multiplier 131 only shifts the pattern modulo 256, so n = 0 and n = 256 would give identical
// bytes. Writing the decimal number over the start tells them apart, "0" against "256".
std::string file_bytes(int n)
{
    std::string bytes(file_size_bytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((static_cast<std::size_t>(n) * 131 + i * 7) & 0xff);
    // As many bytes are replaced as are written, so the size stays 16,384.
    bytes.replace(0, std::to_string(n).size(), std::to_string(n));
    return bytes;
}

// The result is taken by value so that its content can be moved out, which also works for types
// that cannot be copied, such as unique_ptr.
template <typename T>
T must(Result<T> result)
{
    if (!result)
        throw std::runtime_error(result.error().message);
    return std::move(*result);
}

class LargeSite {
public:
    LargeSite()
    {
        for (int i = 0; i < attachment_count; ++i)
            wp.add_media({.filename = "photo-" + std::to_string(i) + ".jpg", .bytes = file_bytes(i)});
        state = std::make_unique<Context>(must(Store::open(dir.path() / "data")),
                                           must(HttpClient::create("Orbisle bench")),
                                           std::make_unique<MemoryCredentialStore>());
    }

    // A new connection of the same WordPress site, with an empty folder.
    Site connect()
    {
        std::string now = now_timestamp();
        Site site{new_uuid(), "Large", wp.url(), "", "editor", std::nullopt, now, now};
        // The folder is named after the generated id, so it can only be set once the site exists.
        // It also keeps each connection's files apart from the others and from the store in
        // "data".
        site.local_root = path_text(dir / site.id);
        fs::create_directories(site.local_root);
        auto store = must(state->store.lock());
        if (!store->save_site(site))
            throw std::runtime_error("cannot save the site");
        // The server was built with default options, so the default password is the one it
        // expects.
        if (!state->credentials().store_password(site.id, "editor", FakePluginServer::Options{}.password))
            throw std::runtime_error("cannot store the password");
        return site;
    }

    // A site whose folder mirrors the library, every item synced.
    const Site& mirrored()
    {
        // The preparation runs once; later calls return a reference to the same stored site.
        if (m_mirrored)
            return *m_mirrored;
        Site site = connect();
        // The refresh must come first because it supplies each item's local path and attachment
        // id, both dereferenced here. The server's own bytes are written, so both sides hold the
        // same content when the scan runs.
        for (const auto& item : must(refresh_remote_media(*state, site.id)))
            testing::write_file(*item.local_path, wp.media(*item.wp_attachment_id)->bytes);
        must(scan_local_folder(*state, site.id));
        // Set only after every step has succeeded, so an exception leaves no half-prepared site
        // behind.
        m_mirrored = site;
        return *m_mirrored;
    }

    // Members are destroyed in reverse order: the context goes before the server, and the
    // temporary directory that holds the store goes last.
    testing::TempDir dir;
    FakePluginServer wp;
    std::unique_ptr<Context> state;

private:
    std::optional<Site> m_mirrored;
};

// The static is constructed on first use, so the 10,000 files are generated once, and sites
// connected by one benchmark remain in the store for the next.
LargeSite& large_site()
{
    static LargeSite site;
    return site;
}

void BM_FirstRefresh(benchmark::State& bench)
{
    auto& large = large_site();
    for (auto _ : bench) {
        bench.PauseTiming();
        // A newly connected site in every iteration keeps this a first refresh; reusing one would
        // measure the unchanged case from the second iteration on.
        Site site = large.connect();
        bench.ResumeTiming();
        auto items = must(refresh_remote_media(*large.state, site.id));
        benchmark::DoNotOptimize(items);
    }
}

void BM_UnchangedRefresh(benchmark::State& bench)
{
    auto& large = large_site();
    const Site& site = large.mirrored();
    for (auto _ : bench) {
        auto items = must(refresh_remote_media(*large.state, site.id));
        // The count and one item's status are a cheap check inside the timed loop; comparing every
        // item would add to the figure.
        if (items.size() != attachment_count || items.front().sync_status != SyncStatus::synced)
            throw std::runtime_error("the refresh changed the site");
    }
}

void BM_UnchangedScan(benchmark::State& bench)
{
    auto& large = large_site();
    const Site& site = large.mirrored();
    for (auto _ : bench) {
        auto items = must(scan_local_folder(*large.state, site.id));
        if (items.size() != attachment_count || items.back().sync_status != SyncStatus::synced)
            throw std::runtime_error("the scan changed the site");
    }
}

void BM_ListMedia(benchmark::State& bench)
{
    auto& large = large_site();
    const Site& site = large.mirrored();
    auto commands = default_commands();
    Json args = {{"siteId", site.id}};
    // The arguments are decoded once, outside the loop, so only running the body and writing its
    // answer as text is timed.
    auto body = must(commands.find("list_media")->prepare(CommandArgs("list_media", args)));
    for (auto _ : bench) {
        std::string text;
        must(body(*large.state)).write_to(text);
        benchmark::DoNotOptimize(text);
    }
}

// Real time is the figure that matters (the fake server shares the
// machine); process CPU time includes the fake server's threads.
BENCHMARK(BM_FirstRefresh)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(2);
BENCHMARK(BM_UnchangedRefresh)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_UnchangedScan)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3);
BENCHMARK(BM_ListMedia)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace
} // namespace orbisle
