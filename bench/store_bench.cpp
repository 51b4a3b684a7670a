// Store throughput: saving a large site's items and listing them as the
// page receives them (list plus JSON serialisation), and the first page of
// a long activity log as the page asks for it after a pulse.

#include "core/clock.hpp"
#include "core/records.hpp"
#include "store/store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace orbisle;

namespace {

// Each benchmark creates its own store in a fresh temporary directory, fills it inside a batch
// scope, runs its timed loop, and resets the store before deleting the directory. Every item and
// event belongs to the site id "site", the one row store_with_site saves, and the listings ask for
// that same id. save_items rebuilds the store in every iteration with the timer paused, while the
// other two fill it once before their loop.
constexpr int item_count = 20000;

std::filesystem::path fresh_dir()
{
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the path of the created directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "orbisle-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

// The paths and URLs are only text, and no file is created for them. For i = 0 the item is
// photo-0.jpg with attachment id 1, so ids start at 1.
MediaItem sample_item(int i)
{
    MediaItem item;
    item.id = new_uuid();
    item.site_id = "site";
    item.wp_attachment_id = i + 1;
    item.local_path = "/home/user/Media/photo-" + std::to_string(i) + ".jpg";
    item.remote_path = "2026/05/photo-" + std::to_string(i) + ".jpg";
    item.remote_url = "https://example.org/wp-content/uploads/" + *item.remote_path;
    item.thumbnail_url = "https://example.org/wp-content/uploads/2026/05/photo-" + std::to_string(i) + "-150x150.jpg";
    item.filename = "photo-" + std::to_string(i) + ".jpg";
    item.mime_type = "image/jpeg";
    item.file_hash = item.local_hash = item.remote_hash =
        "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    item.filesize = 123456;
    item.local_modified_at = item.remote_modified_at = item.last_synced_at = now_timestamp();
    // One item in ten, starting at i = 0, is pending: 2,000 of the 20,000.
    item.sync_status = i % 10 == 0 ? SyncStatus::pending_download : SyncStatus::synced;
    item.alt_text = "Alternative text";
    item.width = 1920;
    item.height = 1080;
    item.created_at = item.updated_at = now_timestamp();
    return item;
}

std::unique_ptr<Store> store_with_site(const std::filesystem::path& dir)
{
    auto store = Store::open(dir);
    if (!store)
        std::abort();
    const auto now = now_timestamp();
    (void)(*store)->save_site(Site{"site", "Bench", "https://example.org", "/home/user/Media", "me", {}, now, now});
    // The result holds a unique_ptr, which cannot be copied, so ownership has to be moved out to
    // the caller.
    return std::move(*store);
}

void save_items(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto dir = fresh_dir();
        auto store = store_with_site(dir);
        state.ResumeTiming();
        {
            // The inner scope destroys the batch before the timer is paused, so the work of
            // closing it counts as saving time. Building each sample item is timed too.
            auto batch = store->batch();
            for (int i = 0; i < item_count; ++i)
                if (!store->save_item(sample_item(i)))
                    state.SkipWithError("save failed");
        }
        state.PauseTiming();
        // The store goes first, so its destructor runs while its directory still exists.
        store.reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * item_count);
}
BENCHMARK(save_items)->Unit(benchmark::kMillisecond);

void list_and_serialise_items(benchmark::State& state)
{
    const auto dir = fresh_dir();
    auto store = store_with_site(dir);
    {
        auto batch = store->batch();
        for (int i = 0; i < item_count; ++i)
            (void)store->save_item(sample_item(i));
    }
    for (auto _ : state) {
        auto items = store->list_items("site");
        // This also covers the fill above, whose results are discarded: a lost item makes the
        // count differ from 20,000.
        if (!items || items->size() != item_count)
            state.SkipWithError("listing failed");
        const std::string text = to_json(*items).dump();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * item_count);
    store.reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(list_and_serialise_items)->Unit(benchmark::kMillisecond);

// The first event page of a site with a long log, asked for again with
// nothing written in between (a pulse's reload), and with one event written
// before each request.
void first_event_page(benchmark::State& state)
{
    const auto dir = fresh_dir();
    auto store = store_with_site(dir);
    // At 25 events a page this makes 4,000 pages, of which only the first is requested.
    constexpr int event_count = 100000;
    {
        auto batch = store->batch();
        for (int i = 0; i < event_count; ++i)
            (void)store->record_event("site", std::nullopt, EventType::uploaded, EventStatus::success,
                                      "Uploaded photo-" + std::to_string(i) + ".jpg", now_timestamp());
    }
    const bool written_between = state.range(0) != 0;
    for (auto _ : state) {
        // The write itself is untimed; the measurement shows only what it does to the listing that
        // follows.
        if (written_between) {
            state.PauseTiming();
            (void)store->record_event("site", std::nullopt, EventType::uploaded, EventStatus::success, "Uploaded x.jpg",
                                      now_timestamp());
            state.ResumeTiming();
        }
        auto page = store->list_events(EventQuery{.site_id = "site", .page = 1, .per_page = 25});
        if (!page || page->items.size() != 25)
            state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(page->total);
    }
    store.reset();
    std::filesystem::remove_all(dir);
}
// Arg(0) runs the case without writes and Arg(1) the case with one write before each request, each
// on a newly filled store.
BENCHMARK(first_event_page)->Arg(0)->Arg(1)->ArgNames({"written_between"})->Unit(benchmark::kMicrosecond);

} // namespace
