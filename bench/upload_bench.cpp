// The command host's resident memory while it uploads one big file (a video)
// to the fake plugin: the file is read from disk while it is sent, so the
// host's peak must stay far below the file's size (target: under 100 MB for
// a 1 GiB file).
//
//   bench/upload_bench.sh                           # 1 GiB
//   ORBISLE_BENCH_UPLOAD_MIB=256 bench/upload_bench.sh
//
// The fake plugin runs in this process (and holds what it receives); the
// host is a child process, measured through /proc. The host keeps the site's
// password in the Secret Service, so this runs inside a private D-Bus
// session (upload_bench.sh). The data lives in a temporary folder under
// /tmp.

#include "core/json.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace orbisle;
using testing::FakePluginServer;
using testing::HostProcess;

namespace {

// `mib` MiB of bytes that do not repeat in any short period, written a
// piece at a time.
void write_big_file(const fs::path& path, std::size_t mib)
{
    std::ofstream out(path, std::ios::binary);
    std::string piece(1024 * 1024, '\0');
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (std::size_t i = 0; i < mib; ++i) {
        for (std::size_t j = 0; j < piece.size(); j += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            for (std::size_t k = 0; k < 8; ++k)
                piece[j + k] = static_cast<char>(state >> (8 * k));
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

int run()
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("skipped: needs a D-Bus session with a Secret Service (run bench/upload_bench.sh)\n");
        return 0;
    }
    const char* mib_text = std::getenv("ORBISLE_BENCH_UPLOAD_MIB");
    const std::size_t mib = mib_text ? std::strtoull(mib_text, nullptr, 10) : 1024;
    const fs::path program = testing::host_executable();
    if (!fs::exists(program))
        throw std::runtime_error(program.string() + " is not built");

    testing::TempDir dir;
    FakePluginServer::Options options;
    options.max_upload_size = 4ull * 1024 * 1024 * 1024;
    FakePluginServer wp(options);
    const fs::path sync = dir / "sync";
    fs::create_directories(sync);
    write_big_file(sync / "video.mp4", mib);

    HostProcess host({{"XDG_DATA_HOME", (dir / "host-data").string()}});
    auto call = [&](const std::string& command, const Json& args) {
        return host.ok(command, args, HostProcess::no_timeout);
    };
    const Json input = {{"site_url", wp.url()},
                        {"username", options.username},
                        {"application_password", options.password},
                        {"local_root", sync.string()}};
    const Json site = {{"siteId", call("connect_site", {{"input", input}})["id"]}};
    const Json scanned = call("scan_local_folder", site);
    if (scanned.size() != 1 || scanned[0]["sync_status"] != "pending_upload")
        throw std::runtime_error("the scan did not find the file: " + scanned.dump());
    const auto before = host.memory();

    const auto started = std::chrono::steady_clock::now();
    const Json uploaded = call("upload_pending", site);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto after = host.memory();
    if (uploaded.size() != 1 || uploaded[0]["sync_status"] != "synced")
        throw std::runtime_error("the upload did not finish in step: " + uploaded.dump());
    if (wp.all_media().at(0).bytes.size() != mib * 1024 * 1024)
        throw std::runtime_error("the plugin received a file of another size");

    std::printf("orbisle-host (%s) uploading one file of %zu MiB: %.1f s\n", program.c_str(), mib, seconds);
    std::printf("  resident before the upload %.0f MB (peak so far %.0f MB), after %.0f MB\n", before.first,
                before.second, after.first);
    std::printf("  peak resident %.0f MB  (target < 100 MB)\n", after.second);
    host.finish();
    return 0;
}

} // namespace

int main()
{
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "upload_bench: %s\n", e.what());
        return 1;
    }
}
