// The sync engine on a realistic library, each figure printed beside the
// floor the machine gives for the same work in the same run (the machine is
// shared, so absolute times are noisy; the ratios are the point):
//
//   unchanged scan        vs  a stat walk of the same tree (find -printf):
//                             watched (no walk), a whole walk as each pulse
//                             did before the folder was watched, and the
//                             command with its whole-list answer
//   unchanged refresh     vs  curl fetching the same list pages + the stat walk
//                             (with the pages the last refresh kept, and
//                             without them, as after a start)
//   scan, 10 files edited vs  the stat walk + openssl hashing those 10 files
//   first mirror          vs  one curl process fetching the same files over
//                             a kept-alive connection
//   list_media            (listed and serialised)
//   a pool-lane command that only needs the store briefly, while an
//   unchanged scan runs   vs  the same command on an idle store
//   resident memory of orbisle-host at start, at its peak, after ten pulse
//   rounds (scan, list, refresh) on a site of small attachments and once it
//   has been at rest for a moment
//
// Sizes (ORBISLE_BENCH_SCALE, default 1, multiplies every count; 0.05 makes
// a quick run): a tree of 10,000 files of 16 KiB plus 200 files of 8 MiB
// (about 1.8 GB on disk and as much held by the in-process fake plugin), a
// first mirror of 1,000 files of 16 KiB, and a host site of 10,000 files of
// 16 KiB, mirrored by writing its files and scanning them
// (ORBISLE_BENCH_HOST_DOWNLOAD=1 downloads them through the host instead,
// which takes minutes at full size). ORBISLE_BENCH_REPEAT (default 3) sets
// how often each figure is measured; medians are printed.
// ORBISLE_BENCH_ONLY=tree|mirror|host runs one part (for a profiler). The
// data lives in a temporary folder under /tmp, removed at the end.
//
// The host part needs a Secret Service; bench/scale_bench.sh runs this
// program inside a private D-Bus session with one. Without a session bus
// that part is skipped.

#include "context/context.hpp"
#include "core/clock.hpp"
#include "app/commands.hpp"
#include "files/paths.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/uploads.hpp"
#include "wp/credential_store_memory.hpp"
#include "wp/http_client.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orbisle {
namespace {

namespace fs = std::filesystem;
using testing::FakeMedia;
using testing::FakePluginServer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t small_size = 16 * 1024;
constexpr std::size_t big_size = 8 * 1024 * 1024;

struct Config {
    double scale = 1.0;
    int repeat = 3;
    int small_files = 10'000;
    int big_files = 200;
    int mirror_files = 1'000;
    int host_files = 10'000;
    int pulse_rounds = 10;
    int changed_files = 10;
    bool host_downloads = false;
    std::string only{}; // "tree", "mirror" or "host": one part, for profiling
};

Config read_config()
{
    Config config;
    if (const char* text = std::getenv("ORBISLE_BENCH_SCALE"))
        config.scale = std::stod(text);
    if (const char* text = std::getenv("ORBISLE_BENCH_REPEAT"))
        config.repeat = std::max(1, std::stoi(text));
    if (const char* text = std::getenv("ORBISLE_BENCH_HOST_DOWNLOAD"))
        config.host_downloads = std::string_view(text) == "1";
    if (const char* text = std::getenv("ORBISLE_BENCH_ONLY"))
        config.only = text;
    auto scaled = [&](int n) { return std::max(1, static_cast<int>(std::lround(n * config.scale))); };
    config.small_files = std::max(config.changed_files, scaled(config.small_files));
    config.big_files = scaled(config.big_files);
    config.mirror_files = scaled(config.mirror_files);
    config.host_files = scaled(config.host_files);
    return config;
}

template <typename T>
T must(Result<T> result, std::string_view what)
{
    if (!result)
        throw std::runtime_error(std::string(what) + ": " + result.error().message);
    return std::move(*result);
}

void must(Done result, std::string_view what)
{
    if (!result)
        throw std::runtime_error(std::string(what) + ": " + result.error().message);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double timed(F&& work)
{
    const auto start = Clock::now();
    work();
    return seconds_since(start);
}

double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Bytes that differ per file and per version, cheap to make in bulk.
std::string file_bytes(std::size_t size, std::uint64_t seed)
{
    std::string bytes(size, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + i, &x, 8);
    }
    return bytes;
}

// Spread over month folders, as a WordPress uploads tree is.
std::string month_folder(int n)
{
    char folder[16];
    std::snprintf(folder, sizeof folder, "%04d/%02d/", 2019 + (n / 12) % 8, 1 + n % 12);
    return folder;
}

void add_library(FakePluginServer& wp, int small_files, int big_files)
{
    for (int i = 0; i < small_files; ++i) {
        const std::string name = "photo-" + std::to_string(i) + ".jpg";
        wp.add_media({.filename = name, .relative_path = month_folder(i) + name,
                      .bytes = file_bytes(small_size, static_cast<std::uint64_t>(i))});
    }
    for (int i = 0; i < big_files; ++i) {
        const std::string name = "raw-" + std::to_string(i) + ".jpg";
        wp.add_media({.filename = name, .relative_path = month_folder(i) + name,
                      .bytes = file_bytes(big_size, 1'000'000 + static_cast<std::uint64_t>(i))});
    }
}

// Runs a program (no shell) with its standard output sent to /dev/null;
// returns the wall time, throws when it fails.
double run_program(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double elapsed = seconds_since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return elapsed;
}

double stat_walk(const fs::path& root)
{
    return run_program({"find", root.string(), "-printf", "%s %T@ %C@\n"});
}

std::string list_url(const FakePluginServer& wp, int page, std::string_view status)
{
    // The page size the refresh asks for.
    return wp.url() + FakePluginServer::api("/media") + "?page=" + std::to_string(page) +
           "&per_page=100&status=" + std::string(status);
}

std::string user_password()
{
    const FakePluginServer::Options options;
    return options.username + ":" + options.password;
}

// One curl process, one kept-alive connection, every list page of the
// refresh (active pages, then the trash page).
double curl_list_pages(const FakePluginServer& wp, int items)
{
    std::vector<std::string> argv = {"curl", "-sSf", "--user", user_password()};
    for (int page = 1; page <= std::max(1, (items + 99) / 100); ++page)
        argv.push_back(list_url(wp, page, "active"));
    argv.push_back(list_url(wp, 1, "trash"));
    return run_program(argv);
}

// One curl process fetching every attachment's file through the plugin into
// `folder`, over a kept-alive connection.
double curl_files(const FakePluginServer& wp, const fs::path& folder, const fs::path& config_file)
{
    fs::create_directories(folder);
    {
        std::ofstream config(config_file);
        config << "user = \"" << user_password() << "\"\n";
        for (const auto& m : wp.all_media())
            config << "url = \"" << wp.url() << FakePluginServer::api("/media/" + std::to_string(m.id) + "/file")
                   << "\"\noutput = \"" << (folder / m.filename).string() << "\"\n";
    }
    return run_program({"curl", "-sSf", "-K", config_file.string()});
}

double openssl_hash(const std::vector<fs::path>& files)
{
    std::vector<std::string> argv = {"openssl", "dgst", "-sha256"};
    for (const auto& file : files)
        argv.push_back(file.string());
    return run_program(argv);
}

void require_all(const std::vector<MediaItem>& items, std::size_t count, std::string_view status,
                 std::string_view what)
{
    if (items.size() != count)
        throw std::runtime_error(std::string(what) + ": " + std::to_string(items.size()) + " items, expected " +
                                 std::to_string(count));
    for (const auto& item : items)
        if (to_text(item.sync_status) != status)
            throw std::runtime_error(std::string(what) + ": " + item.filename + " is "
                                     + std::string(to_text(item.sync_status)));
}

// ---- the table ----

struct Row {
    std::string figure;
    double value = 0;         // seconds
    std::optional<double> floor{}; // seconds
    std::string target;
    std::string note{};
};

std::vector<Row> rows;

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, seconds < 0.001 ? "%.3f ms" : seconds < 0.1 ? "%.1f ms" : "%.0f ms",
                  seconds * 1000);
    return text;
}

void print_row(const Row& row)
{
    {
        std::string ratio = "";
        if (row.floor && *row.floor > 0) {
            char text[32];
            const double ratio_value = row.value / *row.floor;
            std::snprintf(text, sizeof text, ratio_value < 0.1 ? "%.3fx" : "%.1fx", ratio_value);
            ratio = text;
        }
        std::printf("%-52s %11s %11s %8s  %s\n", row.figure.c_str(), ms(row.value).c_str(),
                    row.floor ? ms(*row.floor).c_str() : "-", ratio.c_str(), row.target.c_str());
        if (!row.note.empty())
            std::printf("    %s\n", row.note.c_str());
    }
    std::fflush(stdout);
}

void print_header()
{
    std::printf("\n%-52s %11s %11s %8s  %s\n", "figure", "engine", "floor", "ratio", "target");
}

void add_row(Row row)
{
    print_row(row);
    rows.push_back(std::move(row));
}

void print_rows()
{
    if (rows.empty())
        return;
    print_header();
    for (const auto& row : rows)
        print_row(row);
}

void note(const std::string& text)
{
    std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
}

// ---- in-process engine figures ----

struct Engine {
    explicit Engine(const fs::path& root)
        : root(root),
          state(std::make_unique<Context>(must(Store::open(root / "data"), "open the store"),
                                           must(HttpClient::create("Orbisle bench"), "HTTP client"),
                                           std::make_unique<MemoryCredentialStore>()))
    {
    }

    // A new connection of the WordPress site at `wp`, with an empty folder.
    Site connect(const FakePluginServer& wp, const std::string& name)
    {
        const std::string now = now_timestamp();
        Site site{new_uuid(), name, wp.url(), "", "editor", std::nullopt, now, now};
        site.local_root = path_text(root / name);
        fs::create_directories(site.local_root);
        auto store = must(state->store.lock(), "store lock");
        if (!store->save_site(site))
            throw std::runtime_error("cannot save the site");
        if (!state->credentials().store_password(site.id, "editor", FakePluginServer::Options{}.password))
            throw std::runtime_error("cannot store the password");
        return site;
    }

    fs::path root;
    std::unique_ptr<Context> state;
};

void big_tree_figures(const Config& config, const fs::path& root)
{
    const int total = config.small_files + config.big_files;
    note("building the tree: " + std::to_string(config.small_files) + " x 16 KiB + " +
         std::to_string(config.big_files) + " x 8 MiB");
    FakePluginServer wp;
    add_library(wp, config.small_files, config.big_files);
    Engine engine(root / "big");
    const Site site = engine.connect(wp, "tree");
    Context& state = *engine.state;

    // Mirror the library by hand, then let the first scan record it.
    double first_refresh = 0;
    std::vector<MediaItem> items;
    first_refresh = timed([&] { items = must(refresh_remote_media(state, site.id), "first refresh"); });
    for (const auto& item : items)
        testing::write_file(*item.local_path, wp.media(*item.wp_attachment_id)->bytes);
    const double first_scan = timed([&] {
        require_all(must(scan_local_folder(state, site.id), "first scan"), total, "synced", "first scan");
    });
    note("first refresh (empty folder) " + ms(first_refresh) + ", first scan of the written tree " + ms(first_scan));
    const fs::path tree = site.local_root;

    std::vector<double> walks, scans, refreshes, cold_refreshes, curls, lists, serialise, idle, busy, scan_during;
    const auto commands = default_commands();
    const Json list_args = {{"siteId", site.id}};
    const auto list_body = must(commands.find("list_media")->prepare(CommandArgs("list_media", list_args)),
                                "list_media arguments");
    std::size_t answer_bytes = 0;
    for (int r = 0; r < config.repeat; ++r) {
        walks.push_back(stat_walk(tree));
        scans.push_back(timed([&] {
            require_all(must(scan_local_folder(state, site.id), "scan"), total, "synced", "unchanged scan");
        }));
        curls.push_back(curl_list_pages(wp, total));
        refreshes.push_back(timed([&] {
            require_all(must(refresh_remote_media(state, site.id), "refresh"), total, "synced",
                        "unchanged refresh");
        }));
        state.listing_pages.take(site.id);
        cold_refreshes.push_back(timed([&] {
            require_all(must(refresh_remote_media(state, site.id), "refresh"), total, "synced",
                        "unchanged refresh without kept pages");
        }));
        for (int k = 0; k < 3; ++k) {
            std::optional<CommandAnswer> answer;
            lists.push_back(timed([&] { answer.emplace(must(list_body(state), "list_media")); }));
            std::string text;
            serialise.push_back(timed([&] { std::move(*answer).write_to(text); }));
            answer_bytes = text.size();
        }
        idle.push_back(timed([&] { require_all(must(upload_pending(state, site.id), "upload_pending"), total,
                                               "synced", "upload_pending"); }));
    }
    const double walk = median(walks);
    const double scan = median(scans);
    // The scan step alone, with the folder watched (nothing reported: no
    // walk), and as every pulse ran before the folder was watched (each scan
    // the first look of a new watch: a whole walk).
    std::vector<double> watched, walked, floors;
    for (int r = 0; r < config.repeat; ++r) {
        floors.push_back(stat_walk(tree));
        for (int k = 0; k < 3; ++k)
            watched.push_back(timed([&] { must(scan_local_changes(state, site.id), "scan"); }));
        walked.push_back(timed([&] {
            state.folder_watches.drop(site.id);
            must(scan_local_changes(state, site.id), "scan");
        }));
    }
    add_row({"unchanged scan, watched (" + std::to_string(total) + " files)", median(watched), median(floors),
             "<= 0.1x", "floor: find -printf size and times; the scan step without its answer"});
    add_row({"unchanged scan, whole walk (each pulse before watching)", median(walked), median(floors), "<= 3x",
             "floor: find -printf size and times; the scan step without its answer"});
    add_row({"unchanged scan_local_folder, watched, with its answer", scan, walk, "-",
             "floor: find -printf; the answer lists every item (the list deltas remove that)"});
    add_row({"unchanged refresh", median(refreshes), median(curls) + walk, "<= 1.5x",
                    "floor: curl of the list pages " + ms(median(curls)) + " + stat walk " + ms(walk)});
    add_row({"unchanged refresh, no pages kept (as after a start)", median(cold_refreshes), median(curls) + walk,
             "-", "every page decoded and merged"});
    add_row({"list_media (" + std::to_string(total) + " items) list+dump", median(lists) + median(serialise),
                    std::nullopt, "well under 100 ms",
                    "command body " + ms(median(lists)) + ", dump " + ms(median(serialise)) + ", " +
                        std::to_string(answer_bytes / 1024) + " KiB of JSON"});

    // A pool-lane command while a scan runs: it starts a quarter into the
    // scan (by the median above) and needs the store only briefly.
    for (int r = 0; r < config.repeat; ++r) {
        Clock::time_point scan_start;
        std::thread scanner([&] {
            scan_start = Clock::now();
            must(scan_local_folder(state, site.id), "scan");
            scan_during.push_back(seconds_since(scan_start));
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(scan / 4));
        busy.push_back(timed([&] { must(upload_pending(state, site.id), "upload_pending"); }));
        scanner.join();
    }
    add_row({"upload_pending (nothing to send) during a scan", median(busy), median(idle),
                    "wait (engine - floor) < 50 ms",
                    "floor: the same command on an idle store; scans it overlapped took " + ms(median(scan_during))});

    // Edits: every round rewrites other files of 16 KiB with new bytes of
    // the same size.
    std::vector<double> changed_scans, changed_floors;
    std::vector<MediaItem> small_items;
    for (const auto& item : items)
        if (item.filename.starts_with("photo-"))
            small_items.push_back(item);
    for (int r = 0; r < config.repeat; ++r) {
        std::vector<fs::path> changed;
        for (int k = 0; k < config.changed_files; ++k) {
            const auto& item = small_items[static_cast<std::size_t>((r * config.changed_files + k) * 97) %
                                           small_items.size()];
            changed.push_back(*item.local_path);
            testing::write_file(changed.back(), file_bytes(small_size, 5'000'000 + static_cast<std::uint64_t>(
                                                                                        r * 1000 + k)));
        }
        const double floor = stat_walk(tree) + openssl_hash(changed);
        changed_floors.push_back(floor);
        changed_scans.push_back(timed([&] { must(scan_local_folder(state, site.id), "scan"); }));
    }
    add_row({"scan after " + std::to_string(config.changed_files) + " files changed", median(changed_scans),
                    median(changed_floors), "<= 3x", "floor: stat walk + openssl dgst of the changed files"});
}

void first_mirror_figures(const Config& config, const fs::path& root)
{
    note("first mirror of " + std::to_string(config.mirror_files) + " x 16 KiB");
    FakePluginServer wp;
    add_library(wp, config.mirror_files, 0);
    Engine engine(root / "mirror");
    std::vector<double> mirrors, curls;
    for (int r = 0; r < config.repeat; ++r) {
        const fs::path by_curl = root / "mirror" / ("curl-" + std::to_string(r));
        curls.push_back(curl_files(wp, by_curl, root / "mirror" / "curl.config"));
        fs::remove_all(by_curl);

        const Site site = engine.connect(wp, "site-" + std::to_string(r));
        require_all(must(refresh_remote_media(*engine.state, site.id), "refresh"),
                    static_cast<std::size_t>(config.mirror_files), "pending_download", "refresh before mirror");
        mirrors.push_back(timed([&] {
            require_all(must(download_pending(*engine.state, site.id), "download_pending"),
                        static_cast<std::size_t>(config.mirror_files), "synced", "first mirror");
        }));
        fs::remove_all(site.local_root);
    }
    add_row({"first mirror, download_pending", median(mirrors), median(curls), "<= 3x",
                    "floor: one curl process, kept-alive connection, same files to disk"});
}

// ---- the command host ----

std::string mib(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", value);
    return text;
}

void host_figures(const Config& config, const fs::path& root, const fs::path& program)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        note("orbisle-host: skipped, no D-Bus session with a Secret Service (run bench/scale_bench.sh)");
        return;
    }
    if (!fs::exists(program)) {
        note("orbisle-host: skipped, " + program.string() + " is not built");
        return;
    }
    note("orbisle-host on a site of " + std::to_string(config.host_files) + " x 16 KiB");
    FakePluginServer wp;
    add_library(wp, config.host_files, 0);
    const std::size_t count = static_cast<std::size_t>(config.host_files);
    testing::HostProcess process({{"XDG_DATA_HOME", (root / "host-data").string()}});
    // Throws on an error answer; no time limit, the figures are what counts.
    auto call = [&](const std::string& command, const Json& args) {
        return process.ok(command, args, testing::HostProcess::no_timeout);
    };
    const auto memory = [&] { return process.memory(); };
    call("list_sites", Json::object());
    const double at_start = memory().first;

    const FakePluginServer::Options options;
    const Json input = {{"site_url", wp.url()},
                        {"username", options.username},
                        {"application_password", options.password},
                        {"local_root", (root / "host-sync").string()}};
    const std::string site_id = call("connect_site", {{"input", input}})["id"].get<std::string>();
    const Json site = {{"siteId", site_id}};
    Json listed;
    const double refresh = timed([&] { listed = call("refresh_remote_media", site); });
    std::string mirrored_by;
    const double mirror = timed([&] {
        if (config.host_downloads) {
            mirrored_by = "download_pending";
            listed = call("download_pending", site);
        } else {
            // Written directly, then found by a scan: downloading through
            // the host takes many minutes at full size.
            mirrored_by = "files written + scan";
            for (const auto& item : listed)
                testing::write_file(item["local_path"].get<std::string>(),
                                    wp.media(item["wp_attachment_id"].get<std::int64_t>())->bytes);
            listed = call("scan_local_folder", site);
        }
    });
    if (listed.size() != count || listed[0]["sync_status"] != "synced")
        throw std::runtime_error("host: the mirror left " + listed[0]["sync_status"].dump());
    listed = Json();
    const double after_mirror = memory().first;

    std::vector<double> scans, lists, refreshes, sizes;
    for (int round = 0; round < config.pulse_rounds; ++round) {
        scans.push_back(timed([&] { call("scan_local_folder", site); }));
        lists.push_back(timed([&] {
            if (call("list_media", site).size() != count)
                throw std::runtime_error("host: list_media lost items");
        }));
        refreshes.push_back(timed([&] { call("refresh_remote_media", site); }));
        sizes.push_back(memory().first);
    }
    const auto [steady, peak] = memory();
    // The host hands freed memory back once answers stop for a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double at_rest = memory().first;

    std::printf("\norbisle-host, site of %zu x 16 KiB (through the protocol)\n", count);
    std::printf("  first refresh %s, mirror (%s) %s\n", ms(refresh).c_str(), mirrored_by.c_str(),
                ms(mirror).c_str());
    std::printf("  pulse round medians: scan %s, list_media %s, refresh %s\n", ms(median(scans)).c_str(),
                ms(median(lists)).c_str(), ms(median(refreshes)).c_str());
    std::printf("  resident: start %s, after the mirror %s, peak %s, after %d pulse rounds %s, at rest 1.5 s "
                "later %s  (target steady < 100 MB)\n",
                mib(at_start).c_str(), mib(after_mirror).c_str(), mib(peak).c_str(), config.pulse_rounds,
                mib(steady).c_str(), mib(at_rest).c_str());
    std::string per_round = "  resident after each round:";
    for (double size : sizes)
        per_round += " " + mib(size);
    std::printf("%s\n", per_round.c_str());
    std::fflush(stdout);
}

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

int run()
{
    const Config config = read_config();
    const fs::path host_program = testing::host_executable();
    std::printf("scale %.3g, %d repeats (medians), %u cores, load %s\n", config.scale, config.repeat,
                std::thread::hardware_concurrency(), load_average().c_str());
    std::fflush(stdout);

    testing::TempDir dir;
    try {
        auto wanted = [&](std::string_view part) { return config.only.empty() || config.only == part; };
        if (wanted("tree")) {
            big_tree_figures(config, dir.path());
            fs::remove_all(dir / "big");
        }
        if (wanted("mirror")) {
            first_mirror_figures(config, dir.path());
            fs::remove_all(dir / "mirror");
        }
        if (wanted("host"))
            host_figures(config, dir.path(), host_program);
    } catch (const std::exception& e) {
        print_rows();
        std::fprintf(stderr, "scale_bench: %s\n", e.what());
        return 1;
    }
    print_rows();
    std::printf("load at the end %s\n", load_average().c_str());
    return 0;
}

} // namespace
} // namespace orbisle

int main()
{
    return orbisle::run();
}
