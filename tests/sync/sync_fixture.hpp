/*
 * Builds a connected site for each sync test and gives the test short ways to read and change what
 * the store holds. The constructor opens the store, creates the site's folder and saves the site
 * row and its password, so a test body can run sync commands with `state` and `site.id` straight
 * away. Helpers that touch the store take its lock themselves and keep it only for their own call.
 * The proxy goes in front of the fake server: a client that uses its url() gets the same answers
 * apart from one chosen listing.
 */
#pragma once

// A site over a real store in a temporary folder, connected to the fake
// plugin server over loopback, with its password in the in-memory
// credential store.

#include "context/context.hpp"
#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store_memory.hpp"
#include "wp/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace orbisle::testing {

namespace fs = std::filesystem;

class SyncTest : public ::testing::Test {
protected:
    SyncTest()
    {
        auto store = Store::open(dir.path() / "data");
        auto http = HttpClient::create("Orbisle test");
        // gtest's ASSERT macros return from the enclosing function, which a constructor does not
        // allow, so a failed setup throws instead and the test body never runs.
        if (!store || !http)
            throw std::runtime_error("cannot set up the sync test");
        state = std::make_unique<Context>(std::move(*store), std::move(*http),
                                           std::make_unique<MemoryCredentialStore>());
        fs::create_directories(root());
        std::string now = now_timestamp();
        site = Site{new_uuid(), "Fake Site", wp.url(), path_text(root()), "editor", std::nullopt, now, now};
        // The site row has to exist before any command runs, because commands are given only the
        // site's id.
        auto locked = state->store.lock();
        if (!locked || !(*locked)->save_site(site))
            throw std::runtime_error("cannot save the test site");
        (void)state->credentials().store_password(site.id, "editor", FakePluginServer::Options{}.password);
    }

    fs::path root() const { return dir / "site"; }

    std::vector<MediaItem> items()
    {
        auto store = state->store.lock();
        return *(*store)->list_items(site.id);
    }

    // Returns the first match. Two files of one name in different folders share a filename, so
    // item_of() is the more exact lookup for a linked item.
    std::optional<MediaItem> item_named(std::string_view filename)
    {
        for (auto& item : items())
            if (item.filename == filename)
                return item;
        return std::nullopt;
    }

    std::optional<MediaItem> item_of(std::int64_t attachment)
    {
        auto store = state->store.lock();
        return *(*store)->find_item_by_attachment(site.id, attachment);
    }

    // A failed save ends only this helper; the calling test carries on with the failure recorded.
    void save(const MediaItem& item)
    {
        auto store = state->store.lock();
        ASSERT_TRUE((*store)->save_item(item));
    }

    // The stored activity log, oldest first, as "type: message".
    std::vector<std::string> events()
    {
        auto store = state->store.lock();
        EventQuery query;
        query.site_id = site.id;
        // One page of 100 is read, so a longer log would show only its newest 100 events. The page
        // arrives newest first and is walked backwards.
        query.per_page = 100;
        auto page = *(*store)->list_events(query);
        std::vector<std::string> lines;
        for (auto it = page.items.rbegin(); it != page.items.rend(); ++it)
            lines.push_back(std::string(to_text(it->event_type)) + ": " + it->message.value_or(""));
        return lines;
    }

    // The events recorded since `before` was read. Events of one second
    // have no order among themselves, so this is a multiset difference.
    std::vector<std::string> events_since(std::vector<std::string> before)
    {
        std::vector<std::string> added;
        for (auto& line : events()) {
            // Each old line cancels one equal new line. With before = {A, A} and a log of A, A, A,
            // B, the first two A's are erased from the copy, and the third A and B are returned.
            auto it = std::find(before.begin(), before.end(), line);
            if (it != before.end())
                before.erase(it);
            else
                added.push_back(line);
        }
        return added;
    }

    void set_remote_delete_behavior(std::string_view behavior)
    {
        auto store = state->store.lock();
        // The stored settings are read first and written back whole, so the site's other settings
        // keep their values. An unknown behavior text makes value() throw.
        auto settings = *(*store)->get_settings(site.id);
        settings.remote_delete_behavior = from_text<RemoteDeleteBehavior>(behavior).value();
        ASSERT_TRUE((*store)->save_settings(settings));
    }

    // A linked item as if refresh and download had brought `bytes` to `rel`.
    MediaItem synced_item(std::int64_t attachment, const fs::path& rel, const std::string& bytes)
    {
        // The file is written but the item is not saved, and the fake server is not told of the
        // attachment; the test does either if it needs to.
        fs::path path = root() / rel;
        write_file(path, bytes);
        std::string hash = hash_bytes(bytes);
        std::string now = now_timestamp();
        MediaItem item;
        item.id = new_uuid();
        item.site_id = site.id;
        item.wp_attachment_id = attachment;
        item.local_path = path_text(path);
        // The remote path uses the bare file name, so `album/a.jpg` lands in that subfolder
        // locally but becomes `2026/03/a.jpg` remotely.
        item.remote_path = "2026/03/" + path.filename().string();
        item.remote_url = wp.file_url(*item.remote_path);
        item.filename = path.filename().string();
        // Three equal hashes mean that neither side has changed since the last sync. A test makes
        // a local or remote change by altering one of them.
        item.file_hash = hash;
        item.local_hash = hash;
        item.remote_hash = hash;
        item.sync_status = SyncStatus::synced;
        item.created_at = now;
        item.updated_at = now;
        return item;
    }

    // Files whose name marks them as unfinished downloads.
    std::vector<std::string> hidden_files(const fs::path& folder)
    {
        std::vector<std::string> names;
        // Subfolders are searched too, and only bare names are returned. A missing folder throws.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.path().filename().string().starts_with("."))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Members are destroyed in reverse order, so `state` and its open store go before the server
    // and the temporary folder they depend on.
    TempDir dir;
    FakePluginServer wp;
    std::unique_ptr<Context> state;
    Site site;
};

// Forwards every request to the fake server, except that the n-th listing
// of the media library (counting from 1) answers 500. The fake server's own
// injections cannot tell one page of the listing from another.
class FailingPageProxy {
public:
    FailingPageProxy(const FakePluginServer& target, int failing_listing)
        : m_client("127.0.0.1", target.port()), m_failing(failing_listing)
    {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // `path` has no query string, so every page of the listing counts, while single items
            // such as `/media/7` do not. With m_failing = 2 the first listing passes, the second
            // answers 500 and a third passes again, so a retry can succeed.
            if (req.path == FakePluginServer::api("/media") && ++m_listings == m_failing) {
                res.status = 500;
                res.set_content("listing failed", "text/plain");
                return;
            }
            httplib::Headers headers;
            if (req.has_header("Authorization"))
                headers.emplace("Authorization", req.get_header_value("Authorization"));
            // `target` still carries the query string, so the page parameters reach the fake
            // server.
            auto answer = m_client.Get(req.target, headers);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            // Of the answer's headers only the content type is passed back.
            res.set_content(answer->body, answer->get_header_value("Content-Type"));
        });
        // One request per connection keeps idle connections from holding a worker thread when the
        // proxy stops.
        m_server.set_keep_alive_max_count(1);
        // Binding before the thread starts means url() has its port as soon as the constructor
        // returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FailingPageProxy()
    {
        // The listening thread returns only after stop(), so joining first would wait forever.
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int listings() const { return m_listings; }

private:
    httplib::Server m_server;
    httplib::Client m_client;
    int m_failing;
    // Atomic because server threads count while the test thread reads listings().
    std::atomic<int> m_listings{0};
    int m_port = 0;
    std::thread m_thread;
};

} // namespace orbisle::testing
