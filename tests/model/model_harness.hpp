#pragma once

// A randomized, seeded, model-based test of the sync engine over one site.
//
// From a seed, a sequence of steps is generated and run against the real
// engine: files created, edited, renamed and deleted in the sync folder (also
// in subfolders and in Trash), attachments added, edited, trashed, restored
// and deleted on the fake plugin server, the sync commands called through
// the dispatcher as the page calls them (singly, as the page's pulses for the
// site's mode and removal setting, and two at once), settings changed, and
// faults injected into the plugin's routes (HTTP 5xx, connections dropped
// mid-answer, stalled answers). After every step the invariants are checked:
//
//  - no content that existed anywhere (a file below the sync folder or an
//    attachment) is gone unless a step deleted or replaced it on purpose;
//  - nothing outside the sync folder was created, changed or deleted;
//  - the store: no two items on one path or one attachment, every local
//    path inside the sync folder, every synced item's file hashing to its
//    base (unless the user touched the file since the last scan).
//
// The host may also be killed in the middle of a download and restarted:
// then no temporary file may be left after the next scan. The share that
// holds the folder may be unmounted, leaving an empty folder at its path
// into which nothing may be written; an attachment may move out of the
// listing while a refresh reads it and must keep its item; a file may be
// away while a refresh looks and back before the downloads, and must not
// be overwritten. An editor may save a file by renaming a new version over
// it right after the engine read it (through the hash seam), and a second
// program may be started on the same data folder while the run holds it, as
// a running program does.
//
// At the end the faults stop and the automatic sync of push_pull runs to a
// fixed point, which must bring both sides into step. A failure names the
// seed and the step; running the same seed again repeats it exactly.

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/instance_lock.hpp"
#include "core/vocabulary.hpp"
#include "files/folder_marker.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "support/host_process.hpp"
#include "support/site_fixture.hpp"
#include "wp/plugin_client.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace orbisle::testing::model {

namespace fs = std::filesystem;

struct Options {
    int steps = 40;
    // Probability in percent that a command step runs with a fault injected.
    int fault_percent = 25;
    // Stalls cost the HTTP client's low-speed time-out each; off by default.
    bool stalls = false;
};

struct Outcome {
    bool ok = true;
    std::string failure; // the broken invariant, with seed and step
    std::string trace;   // every step of the sequence, one per line
    int steps_run = 0;
    int stale_overwrites = 0; // known lost updates (see allow_stale_remote_versions)
};

// Deterministic choices from the seed (no standard distributions, whose
// results differ between library versions).
class Random {
public:
    // The seed is mixed first: otherwise seed n+1 would replay seed n's
    // stream shifted by one draw.
    explicit Random(std::uint64_t seed) : m_state(seed)
    {
        m_state = next() ^ 0x5851f42d4c957f2dull;
    }
    std::uint64_t next()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool percent(int p) { return static_cast<int>(below(100)) < p; }
    template <typename T>
    const T& pick(const std::vector<T>& values) { return values[below(values.size())]; }

private:
    std::uint64_t m_state;
};

inline const std::vector<std::string>& local_names()
{
    // A small pool, so names collide: unique-name search, renames onto
    // taken names, the -scaled companion, files that are never tracked.
    static const std::vector<std::string> names = {
        "a.jpg", "b.png", "photo.jpg", "photo-scaled.jpg", "sub/c.jpg", "sub/deep/d.png",
        "Photo.JPG", ".hidden.jpg", "Thumbs.db", "notes.txt",
    };
    return names;
}

inline const std::vector<std::string>& remote_names()
{
    static const std::vector<std::string> names = {"a.jpg", "b.png", "photo.jpg", "photo-scaled.jpg", "e.jpg",
                                                   "f.gif"};
    return names;
}

class Run {
public:
    Run(std::uint64_t seed, Options options) : m_seed(seed), m_options(options), m_random(seed) {}

    Outcome execute()
    {
        Outcome outcome;
        try {
            setup();
            snapshot_outside();
            m_alive = alive_contents();
            check("set-up");
            for (int step = 1; step <= m_options.steps && m_failure.empty(); ++step) {
                m_step = step;
                run_step();
                if (m_failure.empty())
                    check(m_last_step);
        outcome.steps_run = step;
            }
            if (m_failure.empty())
                converge();
        } catch (const std::exception& e) {
            fail_with(std::string("exception: ") + e.what());
        }
        outcome.ok = m_failure.empty();
        outcome.stale_overwrites = m_stale_overwrites;
        outcome.failure = m_failure;
        outcome.trace = m_trace.str();
        return outcome;
    }

private:
    // ---------------------------------------------------------------- set-up

    void setup()
    {
        m_outside = m_dir / "outside";
        m_parked = m_dir / "unplugged-drive";
        // The run is the program on its data folder; a second program finds
        // the same folder through its own data home.
        auto instance = InstanceLock::acquire(m_dir / "data");
        if (!instance)
            throw std::runtime_error("cannot hold the data folder: " + instance.error().message);
        m_instance.emplace(std::move(*instance));
        m_second_data_home = m_dir / "second-program";
        fs::create_directories(m_second_data_home);
        fs::create_directory_symlink(m_dir / "data", m_second_data_home / app_identifier);
        fs::create_directories(m_parked);
        fs::create_directories(m_outside);
        auto plugin_http = HttpClient::create("model remote user", http_options());
        if (!plugin_http)
            throw std::runtime_error("cannot start the remote user's HTTP client");
        m_plugin_http = std::move(*plugin_http);
        m_registry_names = default_commands().names();

        static const std::vector<std::string> modes = {"off", "push", "pull", "push_pull"};
        static const std::vector<std::string> local_behaviors = {"ask", "download_again", "trash_remote"};
        static const std::vector<std::string> remote_behaviors = {"ask", "delete_local", "keep_local"};
        m_mode = m_random.pick(modes);
        m_local_behavior = m_random.pick(local_behaviors);
        m_remote_behavior = m_random.pick(remote_behaviors);
        save_settings();
        // As connecting the site does.
        m_kit.mark_folder();
        m_trace << "seed " << m_seed << ": mode " << m_mode << ", local delete " << m_local_behavior
                << ", remote delete " << m_remote_behavior << "\n";

        // Something on both sides to start from.
        for (std::size_t i = 0, n = m_random.below(4); i < n; ++i)
            remote_add();
        for (std::size_t i = 0, n = m_random.below(4); i < n; ++i)
            local_create();
        for (std::size_t i = 0; i < 2; ++i) {
            const fs::path file = m_outside / ("outside-" + std::to_string(i) + ".jpg");
            write_file(file, new_content());
        }
    }

    void save_settings()
    {
        Json input = {{"auto_sync_mode", m_mode},
                      {"local_delete_behavior", m_local_behavior},
                      {"remote_delete_behavior", m_remote_behavior},
                      {"remote_refresh_interval_seconds", 10}};
        auto result = call("update_site_settings", {{"siteId", m_site.id}, {"input", input}});
        if (!result)
            throw std::runtime_error("cannot save settings: " + result.error().message);
    }

    // --------------------------------------------------------------- helpers

    std::string new_content()
    {
        std::string content = "model content " + std::to_string(m_seed) + "/" + std::to_string(++m_counter);
        content.append(m_random.below(64), static_cast<char>('a' + m_random.below(26)));
        m_contents.insert(content);
        return content;
    }

    bool registered(std::string_view name) const
    {
        return std::find(m_registry_names.begin(), m_registry_names.end(), name) != m_registry_names.end();
    }

    Result<Json> call(std::string_view name, Json args) { return m_kit.call(name, args); }

    // What `read` answers of the store, or an exception with the failure's text.
    template <typename Read>
    auto read_store(Read read)
    {
        auto guard = m_kit.state->store.lock();
        if (!guard)
            throw std::runtime_error(guard.error().message);
        auto result = read(**guard);
        if (!result)
            throw std::runtime_error(result.error().message);
        return std::move(*result);
    }

    std::vector<MediaItem> items()
    {
        auto list = read_store([&](Store& store) { return store.list_items(m_site.id); });
        // The list breaks ties by item id, which is random; a seed must pick
        // the same items at every run, so they are taken in an order of what
        // the sequence itself made.
        std::ranges::sort(list, [](const MediaItem& a, const MediaItem& b) {
            return std::tie(a.filename, a.local_path, a.wp_attachment_id, a.sync_status)
                   < std::tie(b.filename, b.local_path, b.wp_attachment_id, b.sync_status);
        });
        return list;
    }

    // Where the sync folder's files are: the folder itself, or the place
    // they were moved to while the "drive" is unplugged.
    fs::path files_root() const { return m_unplugged ? m_parked / "site" : m_root; }

    // Regular files below the sync folder (Trash included), relative; the
    // folder's marker is the program's, not one the user works on.
    std::vector<fs::path> local_files(bool include_trash)
    {
        std::vector<fs::path> files;
        std::error_code ec;
        const fs::path root = files_root();
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file() || it->path() == root / folder_marker_name)
                continue;
            fs::path rel = fs::relative(it->path(), root);
            if (!include_trash && *rel.begin() == "Trash")
                continue;
            files.push_back(rel);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::multiset<std::string> alive_contents(std::map<std::string, std::string>* where = nullptr)
    {
        std::multiset<std::string> alive;
        for (const auto& rel : local_files(true)) {
            std::string content = read_file(files_root() / rel);
            if (m_contents.contains(content)) {
                alive.insert(content);
                if (where)
                    (*where)[content] += " file " + rel.string();
            }
        }
        for (const auto& media : m_wp.all_media()) {
            if (m_contents.contains(media.bytes)) {
                alive.insert(media.bytes);
                if (where)
                    (*where)[media.bytes] += " attachment " + std::to_string(media.id) + " (" + media.status + ")";
            }
        }
        return alive;
    }

    bool exists_elsewhere(const std::string& content, int copies_here)
    {
        return static_cast<int>(alive_contents().count(content)) > copies_here;
    }

    // Paths in the trace without the temporary folder, so traces of one seed
    // compare equal.
    std::string display(const std::string& path) const
    {
        return fs::relative(path, m_dir.path()).string();
    }

    void trace(const std::string& line)
    {
        m_last_step = line;
        m_trace << "step " << m_step << ": " << line;
        if (std::getenv("ORBISLE_MODEL_TIMING"))
            m_trace << " [" << std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - m_started).count() << " ms]";
        m_trace << "\n";
    }

    void fail_with(const std::string& what)
    {
        if (!m_failure.empty())
            return;
        std::ostringstream out;
        out << "seed " << m_seed << ", step " << m_step << " (" << m_last_step << "): " << what;
        m_failure = out.str();
    }

    // ----------------------------------------------------------------- steps

    // What else runs on the user's desktop while the engine works.
    void concurrent_user_step()
    {
        if (m_unplugged || m_random.percent(25))
            return second_instance();
        save_during_read();
    }

    // An editor saves a file by writing the new version beside it and
    // renaming it over the old one, just after the engine read the file:
    // whatever the command then does to that file must not take the new
    // version with it (no replacing, moving or deleting the file it read).
    void save_during_read()
    {
        auto files = local_files(true);
        if (files.empty())
            return local_create();
        const fs::path rel = m_random.pick(files);
        const fs::path path = m_root / rel;
        const std::string old = read_file(path);
        const std::string saved = new_content();
        // Not only the first read (mostly the scan's): a step that acts on
        // a file reads it again right before.
        const int nth = 1 + static_cast<int>(m_random.below(3));
        trace("local: an editor saves " + rel.string() + " right after the engine's read " + std::to_string(nth) +
              " of it");
        auto fired = std::make_shared<std::atomic<bool>>(false);
        save_after_read(path, saved, nth, fired);
        std::vector<MediaItem> at_path;
        for (auto& item : items())
            if (item.local_path == path_text(path))
                at_path.push_back(std::move(item));
        const std::size_t kind = m_random.below(3);
        if (kind == 0 && !at_path.empty())
            item_command(at_path);
        else if (kind == 1)
            pulse(m_random.percent(50));
        else
            whole_site_command();
        forget_hash_actions_for(path);
        if (fired->load()) {
            // As any edit: the old version is superseded, and the new one is
            // unseen until the next scan.
            m_trace << "        saved during the command\n";
            m_released.insert(old);
            m_dirty.insert(path_text(path));
            // It came to exist inside this step, and must still exist after it.
            m_alive.insert(saved);
        }
    }

    static void save_after_read(const fs::path& path, const std::string& saved, int reads_left,
                                std::shared_ptr<std::atomic<bool>> fired)
    {
        run_after_next_hash_of(path, [=] {
            if (reads_left > 1)
                return save_after_read(path, saved, reads_left - 1, fired);
            const fs::path temp = path.parent_path() / (".editor-" + path.filename().string());
            write_file(temp, saved);
            fs::rename(temp, path);
            fired->store(true);
        });
    }

    // Another program started on the run's data folder (the run holds it,
    // as the window or the command host does): it must refuse to start,
    // and the run goes on.
    void second_instance()
    {
        trace("host: a second program starts on the same data folder");
        HostProcess second({{"XDG_DATA_HOME", m_second_data_home.string()}});
        try {
            second.write(Json{{"id", 1}, {"command", "scan_local_folder"}, {"args", {{"siteId", m_site.id}}}}.dump() +
                         "\n");
        } catch (const std::runtime_error&) {
            // It may have refused and ended before the request reached it:
            // its status and output below say which.
        }
        const int status = second.finish();
        if (status != 1 || !second.rest_of_output().empty())
            return fail_with("a second program on the same data folder started (status " + std::to_string(status) +
                             "): " + second.rest_of_output() + second.error_output());
        if (second.error_output().find("already using the data folder") == std::string::npos)
            return fail_with("a second program on the same data folder ended without saying why: " +
                             second.error_output());
    }

    void run_step()
    {
        m_allowed.clear();
        m_allowed_stale.clear();
        const std::size_t kind = m_random.below(100);
        if (kind < 30)
            local_step();
        else if (kind < 45)
            remote_step();
        else if (kind < 92)
            command_step();
        else if (kind < 95)
            concurrent_user_step();
        else
            settings_step();
    }

    void local_step()
    {
        if (m_unplugged)
            return plug_in();
        switch (m_random.below(8)) {
        case 7: m_random.percent(50) ? unplug() : unmount(); break;
        case 0: case 1: local_create(); break;
        case 2: local_modify(); break;
        case 3: local_delete(); break;
        case 4: local_rename(); break;
        case 5: local_trash_file(); break;
        default: local_copy(); break;
        }
    }

    // The drive holding the sync folder goes away (the folder vanishes from
    // its path) and comes back later with everything on it.
    void unplug()
    {
        trace("local: the drive of the sync folder is unplugged");
        fs::rename(m_root, m_parked / "site");
        m_unplugged = true;
    }

    // The share that holds the sync folder is unmounted: its mount point,
    // an empty folder, stays at the folder's path.
    void unmount()
    {
        trace("local: the share of the sync folder is unmounted; an empty folder stands in its place");
        fs::rename(m_root, m_parked / "site");
        fs::create_directory(m_root);
        m_unplugged = true;
        m_stand_in = true;
    }

    void plug_in()
    {
        trace("local: the drive of the sync folder is back");
        if (m_stand_in)
            fs::remove(m_root); // fails on anything written into it: the check reports that first
        fs::rename(m_parked / "site", m_root);
        m_unplugged = false;
        m_stand_in = false;
    }

    void local_create()
    {
        const fs::path rel = m_random.pick(local_names());
        const fs::path path = m_root / rel;
        if (fs::exists(path))
            return local_modify();
        trace("local: create " + rel.string());
        replacing_tracked_file(path);
        write_file(path, new_content());
        m_dirty.insert(path_text(path));
    }

    void local_modify()
    {
        auto files = local_files(false);
        if (files.empty())
            return local_create();
        const fs::path path = m_root / m_random.pick(files);
        trace("local: edit " + fs::relative(path, m_root).string());
        m_released.insert(read_file(path)); // the old version is superseded
        write_file(path, new_content());
        m_dirty.insert(path_text(path));
    }

    void local_delete()
    {
        auto files = local_files(true);
        if (files.empty())
            return local_create();
        const fs::path path = m_root / m_random.pick(files);
        trace("local: delete " + fs::relative(path, m_root).string());
        const std::string content = read_file(path);
        // Deleting the last copy is deleting it on purpose; deleting one copy
        // of several must not make the engine lose the others.
        if (!exists_elsewhere(content, 1))
            m_allowed.insert(content);
        fs::remove(path);
        m_dirty.insert(path_text(path));
    }

    void local_rename()
    {
        auto files = local_files(false);
        if (files.empty())
            return local_create();
        const fs::path from = m_root / m_random.pick(files);
        const fs::path to = m_root / m_random.pick(local_names());
        if (fs::exists(to))
            return;
        trace("local: rename " + fs::relative(from, m_root).string() + " to " + fs::relative(to, m_root).string());
        replacing_tracked_file(to);
        fs::create_directories(to.parent_path());
        fs::rename(from, to);
        m_dirty.insert(path_text(from));
        m_dirty.insert(path_text(to));
    }

    // A file put where a linked item's file was is, to the engine, a new
    // version of that item: the user replaced the WordPress file. (Where the
    // item never had a local copy, the file is not a new version and must
    // not replace anything.)
    void replacing_tracked_file(const fs::path& path)
    {
        for (const auto& item : items())
            if (item.local_path == path_text(path) && item.wp_attachment_id && (item.file_hash || item.local_hash))
                if (auto media = m_wp.media(*item.wp_attachment_id))
                    m_released.insert(media->bytes);
    }

    void local_trash_file()
    {
        const fs::path path = m_root / "Trash" / m_random.pick(local_names()).substr(0, 1).append(".jpg");
        if (fs::exists(path))
            return;
        trace("local: create Trash/" + path.filename().string());
        replacing_tracked_file(path);
        write_file(path, new_content());
    }

    void local_copy()
    {
        auto files = local_files(false);
        if (files.empty())
            return local_create();
        const fs::path from = m_root / m_random.pick(files);
        const fs::path to = m_root / m_random.pick(local_names());
        if (fs::exists(to))
            return;
        trace("local: copy " + fs::relative(from, m_root).string() + " to " + fs::relative(to, m_root).string());
        replacing_tracked_file(to);
        fs::create_directories(to.parent_path());
        fs::copy_file(from, to);
        m_dirty.insert(path_text(to));
    }

    void remote_step()
    {
        auto media = m_wp.all_media();
        if (media.empty())
            return remote_add();
        const FakeMedia target = m_random.pick(media);
        PluginClient client(*m_plugin_http);
        const auto password = FakePluginServer::Options{}.password;
        switch (m_random.below(9)) {
        case 0: case 1: remote_add(); break;
        case 7: case 8: hostile_step(); break;
        case 2:
            trace("remote: edit file of " + std::to_string(target.id));
            m_released.insert(target.bytes);
            m_wp.set_media_bytes(target.id, new_content());
            break;
        case 3: {
            trace("remote: edit metadata of " + std::to_string(target.id));
            MetadataInput metadata{"alt " + std::to_string(m_counter), "caption", ""};
            (void)client.update_attachment_metadata(m_wp.url(), "editor", password, target.id, metadata);
            break;
        }
        case 4:
            trace("remote: trash " + std::to_string(target.id));
            (void)client.trash_attachment(m_wp.url(), "editor", password, target.id);
            break;
        case 5:
            trace("remote: restore " + std::to_string(target.id));
            (void)client.restore_attachment(m_wp.url(), "editor", password, target.id);
            break;
        default:
            trace("remote: delete permanently " + std::to_string(target.id));
            if (!exists_elsewhere(target.bytes, 1))
                m_allowed.insert(target.bytes);
            m_vanished.insert(target.id);
            m_wp.remove_media(target.id);
            break;
        }
    }

    void remote_add()
    {
        FakeMedia media;
        media.filename = m_random.pick(remote_names());
        media.relative_path = "2026/0" + std::to_string(1 + m_random.below(3)) + "/" + media.filename;
        media.bytes = new_content();
        media.report_hash = !m_random.percent(10);
        auto id = m_wp.add_media(media);
        m_trace << "step " << m_step << ": remote: add " << media.relative_path << " as " << id << "\n";
        m_last_step = "remote: add " + media.relative_path;
    }

    // ------------------------------------------------------- a hostile site

    // The site turns on the library: it trashes or drops many attachments
    // at once, or names new ones to hide a file, pose as the trash mirror,
    // clash in case, carry control characters or overflow the file system.
    // Whatever it does, no local content that differs from what both sides
    // last agreed on may be deleted (allow_vanished_local_copies).
    void hostile_step()
    {
        auto media = m_wp.all_media();
        if (media.empty())
            return hostile_add_bad_name();
        switch (m_random.below(3)) {
        case 0: return hostile_trash_many(many_of(std::move(media)));
        case 1: return hostile_drop_many(many_of(std::move(media)));
        default: return hostile_add_bad_name();
        }
    }

    // All of the library, or just under half of it (too few at once for the
    // mass-disappearance guard), in a seeded order.
    std::vector<FakeMedia> many_of(std::vector<FakeMedia> media)
    {
        for (std::size_t i = media.size(); i > 1; --i)
            std::swap(media[i - 1], media[m_random.below(i)]);
        if (m_random.percent(50))
            media.resize((media.size() - 1) / 2);
        return media;
    }

    void hostile_trash_many(const std::vector<FakeMedia>& chosen)
    {
        trace("hostile site: trash " + std::to_string(chosen.size()) + " attachments at once");
        for (FakeMedia media : chosen) {
            media.status = "trash";
            m_wp.add_media(media);
        }
    }

    void hostile_drop_many(const std::vector<FakeMedia>& chosen)
    {
        trace("hostile site: drop " + std::to_string(chosen.size()) + " attachments at once");
        // A content goes on purpose only when no copy is left anywhere.
        auto alive = alive_contents();
        for (const auto& media : chosen) {
            if (auto it = alive.find(media.bytes); it != alive.end())
                alive.erase(it);
            if (!alive.contains(media.bytes))
                m_allowed.insert(media.bytes);
            m_vanished.insert(media.id);
            m_wp.remove_media(media.id);
        }
    }

    static const std::vector<std::string>& hostile_names()
    {
        static const std::vector<std::string> names = {
            ".bash_login", "trash", "Trash", "TRASH", "ctl\x01\x1f.jpg", "line\nbreak.jpg",
            std::string(300, 'x') + ".jpg", "Photo.JPG", "PHOTO.jpg", ".hidden.jpg",
        };
        return names;
    }

    void hostile_add_bad_name()
    {
        FakeMedia media;
        media.filename = m_random.pick(hostile_names());
        media.relative_path = "2026/03/" + media.filename;
        media.bytes = new_content();
        media.report_hash = !m_random.percent(10);
        const auto id = m_wp.add_media(media);
        std::string shown;
        for (const char c : media.filename.substr(0, 40))
            shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        trace("hostile site: add " + shown + " as " + std::to_string(id));
    }

    // No name the site chose may hide a file where the user's shell finds
    // it, stand in for the trash mirror or carry control characters.
    void check_names()
    {
        std::error_code ec;
        const fs::path root = files_root();
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name == ".bash_login")
                return fail_with("the site planted a hidden file: " + display(it->path().string()));
            if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
                return fail_with("a file name with control characters: " + display(it->path().string()));
            const bool top = it->path().parent_path() == root;
            std::string lower = name;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (top && lower == "trash" && !(name == "Trash" && it->is_directory()))
                return fail_with("a file stands in for the trash mirror: " + name);
        }
    }

    void settings_step()
    {
        static const std::vector<std::string> modes = {"off", "push", "pull", "push_pull"};
        static const std::vector<std::string> local_behaviors = {"ask", "download_again", "trash_remote"};
        static const std::vector<std::string> remote_behaviors = {"ask", "delete_local", "keep_local"};
        m_mode = m_random.pick(modes);
        m_local_behavior = m_random.pick(local_behaviors);
        m_remote_behavior = m_random.pick(remote_behaviors);
        trace("settings: " + m_mode + ", " + m_local_behavior + ", " + m_remote_behavior);
        save_settings();
    }

    // A fault on one route for the next request to it.
    void maybe_inject(const std::vector<MediaItem>& list)
    {
        if (!m_random.percent(m_options.fault_percent))
            return;
        std::vector<std::pair<std::string, std::string>> routes = {
            {"GET", FakePluginServer::api("/media")}, {"POST", FakePluginServer::api("/media")}};
        for (const auto& item : list) {
            if (!item.wp_attachment_id)
                continue;
            const std::string base = "/media/" + std::to_string(*item.wp_attachment_id);
            routes.push_back({"GET", FakePluginServer::api(base + "/file")});
            routes.push_back({"POST", FakePluginServer::api(base + "/replace")});
            routes.push_back({"DELETE", FakePluginServer::api(base)});
            routes.push_back({"POST", FakePluginServer::api(base + "/restore")});
            routes.push_back({"POST", FakePluginServer::api(base + "/permanent-delete")});
            routes.push_back({"PATCH", FakePluginServer::api(base)});
        }
        const auto route = routes[m_random.below(routes.size())];
        const std::size_t kind = m_random.below(m_options.stalls ? 3 : 2);
        Injection injection = kind == 0 ? Injection::respond(m_random.percent(50) ? 500 : 503, "fault")
                              : kind == 1 ? Injection::drop()
                                          : Injection::stall();
        static const char* kinds[] = {"5xx", "dropped connection", "stall"};
        m_trace << "step " << m_step << ": fault: " << kinds[kind] << " on " << route.first << " " << route.second
                << "\n";
        m_wp.inject(route.first, route.second, injection, 1);
    }

    void command_step()
    {
        const auto list = items();
        allow_stale_remote_versions(list);
        maybe_inject(list);
        const std::size_t kind = m_random.below(100);
        if (kind < 25)
            pulse(m_random.percent(50));
        else if (kind < 55)
            whole_site_command();
        else if (kind < 60)
            m_random.percent(50) ? listing_that_misses_an_attachment() : file_away_during_a_refresh();
        else if (kind < 90)
            item_command(list);
        else if (kind < 93)
            killed_and_restarted(list);
        else
            overlapping_commands();
        m_wp.clear_injections();
    }

    // ------------------------------------------- listings and files in motion

    // Another editor restores an attachment from the WordPress trash while a
    // refresh reads the library: the active list is read before, the trash
    // list after, so the attachment is on neither. It must not be taken for
    // deleted: it keeps its item, its link and its copy (a refresh that
    // did see it, in the trash, may move the copy into the trash mirror).
    void listing_that_misses_an_attachment()
    {
        std::vector<MediaItem> trashed;
        for (const auto& item : items())
            if (item.wp_attachment_id)
                if (auto media = m_wp.media(*item.wp_attachment_id); media && media->status == "trash")
                    trashed.push_back(item);
        if (trashed.empty())
            return whole_site_command();
        const MediaItem item = m_random.pick(trashed);
        const std::int64_t id = *item.wp_attachment_id;
        trace("remote: " + std::to_string(id) + " is restored while a refresh reads the library");
        m_wp.after_listing_page("active", 1, [this, id] {
            if (auto media = m_wp.media(id)) {
                media->status = "inherit";
                m_wp.add_media(*media);
            }
        });
        const std::optional<std::string> content =
            item.local_path && fs::is_regular_file(*item.local_path) ? std::optional(read_file(*item.local_path))
                                                                      : std::nullopt;
        if (!run_command("refresh_remote_media", {{"siteId", m_site.id}}))
            return;
        for (const auto& after : items()) {
            if (after.id != item.id)
                continue;
            if (after.wp_attachment_id != item.wp_attachment_id)
                return fail_with("an attachment missing from one listing lost its item's link: " +
                                 std::string(to_text(item.sync_status)) + " became " +
                                 std::string(to_text(after.sync_status)));
            if (content && (!after.local_path || !fs::is_regular_file(*after.local_path) ||
                            read_file(*after.local_path) != *content))
                return fail_with("an attachment missing from one listing lost its local copy");
            return;
        }
        fail_with("an attachment missing from one listing lost its item");
    }

    // A file of a linked item is away (moved out, or deleted and about to be
    // written again by an application) while a refresh looks, and back before
    // the downloads. Half the time it holds an edit the scan has seen first.
    void file_away_during_a_refresh()
    {
        if (m_unplugged)
            return whole_site_command();
        std::vector<fs::path> copies;
        for (const auto& item : items())
            if (item.wp_attachment_id && item.local_path && !is_in_local_trash(m_root, *item.local_path) &&
                fs::is_regular_file(*item.local_path))
                copies.push_back(*item.local_path);
        if (copies.empty())
            return whole_site_command();
        const fs::path path = m_random.pick(copies);
        const std::string rel = fs::relative(path, m_root).string();
        if (m_random.percent(50)) {
            trace("local: edit " + rel + ", and a scan sees it");
            m_released.insert(read_file(path));
            write_file(path, new_content());
            m_dirty.insert(path_text(path));
            run_command("scan_local_folder", {{"siteId", m_site.id}});
        }
        trace("local: " + rel + " is away while a refresh looks, and back before the downloads");
        const fs::path away = m_parked / "away";
        fs::rename(path, away);
        m_dirty.insert(path_text(path));
        run_command("refresh_remote_media", {{"siteId", m_site.id}});
        if (fs::exists(path)) {
            // The refresh put something there meanwhile: both stay.
            fs::path beside = numbered_variant(path, 90);
            for (int n = 91; fs::exists(beside); ++n)
                beside = numbered_variant(path, n);
            fs::rename(away, beside);
            m_dirty.insert(path_text(beside));
        } else {
            fs::rename(away, path);
        }
        run_command("download_pending", {{"siteId", m_site.id}});
    }

    void whole_site_command()
    {
        static const std::vector<std::string> names = {"refresh_remote_media", "scan_local_folder",
                                                       "download_pending", "upload_pending", "import_files"};
        const std::string name = m_random.pick(names);
        if (name == "import_files") {
            std::vector<std::string> paths;
            if (m_random.percent(50))
                paths.push_back(path_text(m_outside / ("outside-" + std::to_string(m_random.below(2)) + ".jpg")));
            else if (auto files = local_files(true); !files.empty()) {
                // Importing a file from inside the folder moves it to the top;
                // an item that tracked it is left on the old path (reported).
                paths.push_back(path_text(m_root / m_random.pick(files)));
                m_dirty.insert(paths.back());
            }
            else
                paths.push_back(path_text(m_outside));
            trace("command: import_files " + display(paths.front()));
            run_command(name, {{"siteId", m_site.id}, {"paths", paths}});
            return;
        }
        trace("command: " + name);
        run_command(name, {{"siteId", m_site.id}});
    }

    void item_command(const std::vector<MediaItem>& list)
    {
        if (list.empty())
            return whole_site_command();
        const MediaItem& item = list[m_random.below(list.size())];
        static const std::vector<std::string> names = {
            "download_media", "upload_media", "replace_remote", "delete_remote", "restore_remote",
            "delete_permanently_remote", "delete_local_copy", "update_metadata", "ignore_media_difference",
            "unignore_media_difference"};
        const std::string name = m_random.pick(names);
        Json args = {{"siteId", m_site.id}, {"mediaItemId", item.id}};
        trace("command: " + name + " " + item.filename + " (" + std::string(to_text(item.sync_status)) + ")");
        // The user's own choices: what they replace or delete goes on purpose.
        if (name == "download_media")
            release_local_copy(item);
        if (name == "replace_remote") {
            if (!item.local_path)
                return;
            args["replacementPath"] = *item.local_path;
            args["allowConversion"] = true;
            release_remote_copy(item);
        }
        if (name == "delete_permanently_remote") {
            release_local_copy(item);
            release_remote_copy(item);
        }
        if (name == "delete_local_copy")
            release_local_copy(item);
        if (name == "update_metadata")
            args["metadata"] = {{"alt_text", "alt"}, {"caption", ""}, {"description", "set by the companion"}};
        run_command(name, args);
    }

    void release_local_copy(const MediaItem& item)
    {
        if (item.local_path && fs::is_regular_file(*item.local_path))
            m_allowed.insert(read_file(*item.local_path));
    }

    void release_remote_copy(const MediaItem& item)
    {
        if (!item.wp_attachment_id)
            return;
        if (auto media = m_wp.media(*item.wp_attachment_id))
            m_allowed.insert(media->bytes);
    }

    // Two commands at once, as the page's timers and a user's action can.
    void overlapping_commands()
    {
        static const std::vector<std::string> names = {"refresh_remote_media", "scan_local_folder",
                                                       "download_pending", "upload_pending"};
        const std::string first = m_random.pick(names);
        const std::string second = m_random.pick(names);
        trace("commands at once: " + first + " and " + second);
        if (!registered(first) || !registered(second))
            return;
        allow_vanished_local_copies();
        auto promise_a = std::make_shared<std::promise<Result<Json>>>();
        auto promise_b = std::make_shared<std::promise<Result<Json>>>();
        auto a = promise_a->get_future();
        auto b = promise_b->get_future();
        m_kit.dispatcher().dispatch(first, {{"siteId", m_site.id}},
                               [promise_a](Result<Json> r) { promise_a->set_value(std::move(r)); });
        m_kit.dispatcher().dispatch(second, {{"siteId", m_site.id}},
                               [promise_b](Result<Json> r) { promise_b->set_value(std::move(r)); });
        const auto result_a = a.get();
        const auto result_b = b.get();
        note_result(first, result_a);
        note_result(second, result_b);
        // A scan that ran beside another command may have read a file before
        // that command changed it, so the touched files stay unverified.
        (void)result_a;
        (void)result_b;
    }

    // The host is killed in the middle of a download and started again. A
    // kill there leaves the store as it was before the command and the
    // download's hidden temporary file beside its target, held by nobody;
    // the restarted host's next scan must remove it, and nothing else.
    void killed_and_restarted(const std::vector<MediaItem>& list)
    {
        std::vector<MediaItem> downloadable;
        for (const auto& item : list)
            if (item.wp_attachment_id && item.local_path && item.remote_url && item.remote_path)
                downloadable.push_back(item);
        if (downloadable.empty()) {
            trace("host: killed while idle and restarted");
            restart_host();
            return scan_after_restart();
        }
        const MediaItem item = m_random.pick(downloadable);
        trace("host: killed while downloading " + item.filename + " and restarted");

        // The file arrives a byte at a time, so the download is still
        // writing its temporary file when the kill comes.
        const auto every = std::chrono::milliseconds(10);
        m_wp.inject("GET", FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + "/file"),
                    Injection::trickle(every));
        m_wp.inject("GET", "/wp-content/uploads/" + *item.remote_path, Injection::trickle(every));
        auto promise = std::make_shared<std::promise<Result<Json>>>();
        auto answer = promise->get_future();
        m_kit.dispatcher().dispatch("download_media", {{"siteId", m_site.id}, {"mediaItemId", item.id}},
                               [promise](Result<Json> r) { promise->set_value(std::move(r)); });
        const fs::path folder = fs::path(*item.local_path).parent_path();
        std::optional<std::pair<fs::path, std::string>> left;
        while (!left && answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            std::error_code ec;
            for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
                 it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (!name.starts_with(".orbisle-") || !name.ends_with(".tmp"))
                    continue;
                try {
                    left.emplace(it->path(), read_file(it->path()));
                } catch (const std::runtime_error&) {
                    // Gone already: the download ended first.
                }
            }
        }
        // The kill: nothing more is sent or received, nothing more written.
        m_kit.state->http().cancel_transfers();
        note_result("download_media", answer.get());
        m_wp.clear_injections();
        if (left && !fs::exists(left->first)) {
            write_file(left->first, left->second);
            m_trace << "        left behind: " << display(path_text(left->first)) << "\n";
        }
        restart_host();
        scan_after_restart();
    }

    // A new application state over the same store file, folder and keyring.
    void restart_host() { m_kit.restart(http_options()); }

    void scan_after_restart()
    {
        if (!run_command("scan_local_folder", {{"siteId", m_site.id}}))
            return;
        for (const auto& rel : local_files(true)) {
            const std::string name = rel.filename().string();
            if (name.starts_with(".orbisle-") && name.ends_with(".tmp"))
                return fail_with("a temporary file is still there after the next scan: " + rel.string());
        }
    }

    // The page's pulses for the current mode, with its handling of files
    // removed from the folder by the local delete setting.
    void pulse(bool local)
    {
        const bool push = m_mode == "push" || m_mode == "push_pull";
        const bool pull = m_mode == "pull" || m_mode == "push_pull";
        trace(std::string(local ? "local" : "remote") + " pulse (" + m_mode + ")");
        std::vector<std::string> steps;
        if (local) {
            steps.push_back("scan_local_folder");
            if (push)
                steps.push_back("upload_pending");
        } else {
            steps.push_back("refresh_remote_media");
            if (pull)
                steps.push_back("download_pending");
            if (push)
                steps.push_back("upload_pending");
        }
        for (const auto& name : steps) {
            if (!run_command(name, {{"siteId", m_site.id}}))
                return; // a failure ends the pulse
            handle_removed_files();
        }
    }

    void handle_removed_files()
    {
        if (m_local_behavior == "ask")
            return;
        for (const auto& item : items()) {
            if (item.sync_status != SyncStatus::pending_delete || !item.wp_attachment_id)
                continue;
            const std::string name = m_local_behavior == "download_again" ? "download_media" : "delete_remote";
            if (!run_command(name, {{"siteId", m_site.id}, {"mediaItemId", item.id}}))
                return;
        }
    }

    // Runs one command; a failure is a normal outcome (faults, refusals),
    // checked by the invariants like a success.
    bool run_command(const std::string& name, const Json& args)
    {
        if (!registered(name))
            return false;
        if (name == "refresh_remote_media")
            allow_vanished_local_copies();
        auto result = call(name, args);
        note_result(name, result);
        if (result)
            after_command(name);
        return result.has_value();
    }

    void note_result(const std::string& name, const Result<Json>& result)
    {
        if (!result)
            m_trace << "        " << name << " failed: " << result.error().message << "\n";
    }

    void after_command(const std::string& name)
    {
        // A completed scan has read every file the user touched, except in
        // Trash, which it never looks into.
        if (name == "scan_local_folder")
            std::erase_if(m_dirty, [this](const std::string& path) { return !is_in_local_trash(m_root, path); });
    }

    // The plugin offers no conditional replace: a local change is sent over
    // whatever WordPress holds, and a WordPress edit that no refresh has seen
    // yet is overwritten (the stored remote hash is stale). That lost update
    // is known and counted; an overwrite of a version the engine had seen is
    // a failure.
    void allow_stale_remote_versions(const std::vector<MediaItem>& list)
    {
        for (const auto& item : list) {
            if (!item.wp_attachment_id)
                continue;
            auto media = m_wp.media(*item.wp_attachment_id);
            if (!media)
                continue;
            if (item.remote_hash && hash_bytes(media->bytes) != *item.remote_hash)
                m_allowed_stale.insert(media->bytes);
        }
    }

    // A refresh may delete local copies of attachments deleted in WordPress:
    // copies in the trash mirror always, others with delete_local, and
    // either only when the copy holds the content both sides last agreed on
    // or the site's own: the site's word never deletes a local edit.
    void allow_vanished_local_copies()
    {
        for (const auto& item : items()) {
            if (!item.wp_attachment_id || m_wp.media(*item.wp_attachment_id) || !item.local_path)
                continue;
            const bool in_trash = is_in_local_trash(m_root, fs::path(*item.local_path));
            if ((in_trash || m_remote_behavior == "delete_local") && fs::is_regular_file(*item.local_path)) {
                const std::string content = read_file(*item.local_path);
                const std::string hash = hash_bytes(content);
                if (hash == item.file_hash || hash == item.remote_hash)
                    m_allowed.insert(content);
            }
        }
    }

    // ------------------------------------------------------------ invariants

    void snapshot_outside()
    {
        m_outside_snapshot.clear();
        for (const auto& entry : fs::recursive_directory_iterator(m_outside))
            m_outside_snapshot[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "";
        m_top_level.clear();
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            m_top_level.insert(entry.path().filename().string());
    }

    void check(const std::string& after)
    {
        (void)after;
        if (m_unplugged && !m_stand_in && fs::exists(m_root))
            return fail_with("the sync folder was created again while its drive was unplugged");
        if (m_stand_in && !fs::is_empty(m_root))
            return fail_with("something was written into the empty folder standing in for the unmounted share");
        // Contents.
        std::map<std::string, std::string> where;
        auto alive = alive_contents(&where);
        for (const auto& content : m_alive) {
            if (alive.contains(content) || m_released.contains(content) || m_allowed.contains(content))
                continue;
            if (m_allowed_stale.contains(content)) {
                ++m_stale_overwrites;
                m_trace << "        known lost update: a WordPress edit not yet refreshed was overwritten\n";
                m_released.insert(content);
                continue;
            }
            fail_with("content lost: \"" + content.substr(0, 24) + "\", which was at" + m_where[content]);
            return;
        }
        m_where = std::move(where);
        if (std::getenv("ORBISLE_MODEL_DEBUG"))
            for (const auto& [content, at] : m_where)
                m_trace << "        " << content.substr(14, 10) << " at" << at << "\n";
        if (std::getenv("ORBISLE_MODEL_DEBUG"))
            for (const auto& media : m_wp.all_media())
                m_trace << "        attachment " << media.id << " " << media.status << " " << media.filename << " "
                        << hash_bytes(media.bytes).substr(7, 6) << " tracked " << m_contents.contains(media.bytes)
                        << "\n";
        if (std::getenv("ORBISLE_MODEL_DEBUG"))
            for (const auto& item : items())
                m_trace << "        item " << item.filename << " " << item.sync_status << " wp "
                        << (item.wp_attachment_id ? std::to_string(*item.wp_attachment_id) : "-") << " path "
                        << (item.local_path ? display(*item.local_path) : "-") << " L "
                        << item.local_hash.value_or("sha256:-").substr(7, 6) << " R "
                        << item.remote_hash.value_or("sha256:-").substr(7, 6) << " B "
                        << item.file_hash.value_or("sha256:-").substr(7, 6) << "\n";
        for (const auto& content : m_allowed)
            if (!alive.contains(content))
                m_released.insert(content);
        m_alive = std::move(alive);

        check_names();
        if (!m_failure.empty())
            return;

        // Outside the sync folder.
        std::map<std::string, std::string> outside;
        for (const auto& entry : fs::recursive_directory_iterator(m_outside))
            outside[entry.path().string()] = entry.is_regular_file() ? read_file(entry.path()) : "";
        if (outside != m_outside_snapshot)
            return fail_with("a file outside the sync folder was created, changed or deleted");
        for (const auto& entry : fs::directory_iterator(m_dir.path()))
            if (!m_top_level.contains(entry.path().filename().string()))
                return fail_with("created outside the sync folder: " + entry.path().string());

        // The store.
        std::set<std::string> paths;
        std::set<std::int64_t> attachments;
        const std::string root_text = path_text(m_root);
        for (const auto& item : items()) {
            if (item.local_path && !paths.insert(*item.local_path).second)
                return fail_with("two items on one path: " + *item.local_path);
            if (item.wp_attachment_id && !attachments.insert(*item.wp_attachment_id).second)
                return fail_with("two items on one attachment: " + std::to_string(*item.wp_attachment_id));
            if (item.local_path && !relative_path_of(m_root, fs::path(*item.local_path)))
                return fail_with("an item's path lies outside the sync folder: " + *item.local_path);
            if (item.sync_status == SyncStatus::synced && item.local_path && !m_dirty.contains(*item.local_path) &&
                !m_unplugged) {
                auto hash = hash_file(*item.local_path);
                if (!hash)
                    return fail_with("synced item " + item.filename + " has no readable file: " + hash.error().message);
                if (!item.file_hash || *hash != *item.file_hash)
                    return fail_with("synced item " + item.filename + " does not hash to its base");
            }
        }
    }

    // ------------------------------------------------------------ fixed point

    // Both sides as they stand: the store's items and the plugin's library,
    // and the attachments the engine saw missing once and waits to confirm.
    std::string state_digest()
    {
        std::ostringstream out;
        for (const auto id : read_store([&](Store& store) { return store.list_unlisted_attachments(m_site.id); }))
            out << "unlisted " << id << '\n';
        for (const auto& item : items())
            out << item.id << ' ' << item.sync_status << ' ' << item.local_path.value_or("-") << ' '
                << item.local_hash.value_or("-") << ' ' << item.remote_hash.value_or("-") << '\n';
        for (const auto& media : m_wp.all_media())
            out << media.id << ' ' << media.status << ' ' << hash_bytes(media.bytes) << '\n';
        for (const auto& rel : local_files(true))
            out << rel.string() << ' ' << hash_bytes(read_file(files_root() / rel)) << '\n';
        return out.str();
    }

    void converge()
    {
        m_step = m_options.steps + 1;
        m_wp.clear_injections();
        if (m_unplugged)
            plug_in();
        m_mode = "push_pull";
        trace("faults stop; automatic sync in push_pull to a fixed point");
        save_settings();
        std::string before;
        for (int round = 0; round < 8; ++round) {
            before = state_digest();
            m_allowed.clear();
            m_allowed_stale.clear();
            allow_stale_remote_versions(items());
            pulse(true);
            allow_stale_remote_versions(items());
            pulse(false);
            check("a push_pull round");
            if (!m_failure.empty())
                return;
            if (state_digest() == before)
                return check_in_step();
        }
        fail_with("the automatic sync did not come to a fixed point in 8 rounds");
    }

    void check_in_step()
    {
        m_last_step = "fixed point reached";
        std::map<std::int64_t, FakeMedia> library;
        for (auto& media : m_wp.all_media())
            library[media.id] = media;
        std::set<std::int64_t> linked;
        std::set<std::string> tracked_paths;
        for (const auto& item : items()) {
            if (item.local_path)
                tracked_paths.insert(*item.local_path);
            if (item.wp_attachment_id)
                linked.insert(*item.wp_attachment_id);
            const auto& status = item.sync_status;
            // A replacement needs the attachment's extension: an edit of a
            // file the site named without one (trash, .bash_login) stays
            // waiting, and each replace_remote says why.
            const bool unreplaceable = status == SyncStatus::pending_replace &&
                                       fs::path(item.filename).extension().empty();
            if ((status == SyncStatus::pending_upload || status == SyncStatus::pending_replace ||
                 status == SyncStatus::pending_download) && !unreplaceable)
                return fail_with(item.filename + " is still " + std::string(to_text(status)) + " after the automatic sync");
            if (item.wp_attachment_id && !library.contains(*item.wp_attachment_id))
                return fail_with(item.filename + " is linked to an attachment that no longer exists");
            if (status == SyncStatus::synced) {
                const auto& media = library.at(*item.wp_attachment_id);
                if (media.status == "trash")
                    return fail_with(item.filename + " is synced while its attachment is in the trash");
                if (hash_bytes(media.bytes) != item.file_hash.value_or("") ||
                    hash_file(*item.local_path).value_or("") != item.file_hash.value_or(""))
                    return fail_with(item.filename + " is synced but the two sides differ");
            }
            if (status == SyncStatus::trashed && library.at(*item.wp_attachment_id).status != "trash")
                return fail_with(item.filename + " is trashed while its attachment is not");
        }
        for (const auto& [id, media] : library)
            if (!linked.contains(id))
                return fail_with("attachment " + std::to_string(id) + " (" + media.filename + ") has no item");
        for (const auto& rel : local_files(false)) {
            const std::string name = rel.filename().string();
            if (name.starts_with(".") || name == "Thumbs.db")
                continue;
            if (!tracked_paths.contains(path_text(m_root / rel)))
                return fail_with("the local file " + rel.string() + " has no item");
        }
    }

    // Short time-outs: injected stalls and dropped connections cost them.
    static HttpClientOptions http_options()
    {
        HttpClientOptions options;
        options.connect_timeout_seconds = 5;
        options.low_speed_time_seconds = 1;
        return options;
    }

    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    std::uint64_t m_seed;
    Options m_options;
    Random m_random;
    // The application state, the fake plugin and the site, in "site" below
    // the run's temporary folder.
    TestSite m_kit{FakePluginServer::Options{}, http_options(), "site"};
    TempDir& m_dir = m_kit.dir;
    FakePluginServer& m_wp = m_kit.wp;
    const Site& m_site = m_kit.site;
    const fs::path m_root = m_kit.root;
    fs::path m_outside;
    fs::path m_parked;
    std::optional<InstanceLock> m_instance;
    fs::path m_second_data_home;
    bool m_unplugged = false;
    bool m_stand_in = false; // unplugged, with an empty folder at its path
    std::unique_ptr<HttpClient> m_plugin_http;
    std::vector<std::string> m_registry_names;
    std::string m_mode;
    std::string m_local_behavior;
    std::string m_remote_behavior;

    int m_step = 0;
    std::uint64_t m_counter = 0;
    std::string m_last_step = "set-up";
    std::ostringstream m_trace;
    std::string m_failure;

    std::set<std::string> m_contents;      // every content the sequence made
    std::multiset<std::string> m_alive;    // where they were after the last step
    std::map<std::string, std::string> m_where; // where each content was
    std::set<std::string> m_released;      // deleted or superseded on purpose
    std::set<std::string> m_allowed_stale; // see allow_stale_remote_versions
    int m_stale_overwrites = 0;
    std::set<std::string> m_allowed;       // may vanish in the current step
    std::set<std::string> m_dirty;         // paths touched since the last scan
    std::set<std::int64_t> m_vanished;     // attachments deleted in WordPress
    std::map<std::string, std::string> m_outside_snapshot;
    std::set<std::string> m_top_level;
};

// The store syncs every write to disk; in a memory file system the
// sequences run several times faster. Called before any folder is made.
inline void prefer_memory_temp_folder()
{
    static const bool done = [] {
        std::error_code ec;
        if (fs::is_directory("/dev/shm", ec))
            setenv("TMPDIR", "/dev/shm", 1);
        return true;
    }();
    (void)done;
}

inline Outcome run_sequence(std::uint64_t seed, Options options = {})
{
    prefer_memory_temp_folder();
    Run run(seed, options);
    return run.execute();
}

} // namespace orbisle::testing::model
