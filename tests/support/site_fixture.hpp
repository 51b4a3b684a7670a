#pragma once

// The test kit's application state and site.
//
// TestApp: a real store in a temporary folder, a real HTTP client, the
// in-memory credential store, and the program's command table behind a
// dispatcher, so a test calls commands as the page does.
// TestSite adds the fake plugin server on loopback and one site connected
// to it: its sync folder (with the Trash folder the connection makes) and
// its password in the credential store.
// AppTest and SiteTest are the same as GoogleTest fixtures.

#include "app/dispatcher.hpp"
#include "context/context.hpp"
#include "core/clock.hpp"
#include "core/json.hpp"
#include "core/records.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store_memory.hpp"
#include "wp/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle::testing {

namespace fs = std::filesystem;

// Calls `command` through `dispatcher` and waits for its answer.
Result<Json> call(Dispatcher& dispatcher, std::string_view command, const Json& args = Json());

class TestApp {
public:
    explicit TestApp(HttpClientOptions http = {});
    virtual ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // A dispatcher over the program's command table, made on first use.
    Dispatcher& dispatcher();
    Result<Json> call(std::string_view command, const Json& args = Json());
    // As a program killed and started again: a new state (store reopened,
    // new HTTP client) and dispatcher over the same files and keyring.
    void restart(HttpClientOptions http = {});
    // Through another dispatcher (one over commands made for a test).
    static Result<Json> call(Dispatcher& dispatcher, std::string_view command, const Json& args = Json())
    {
        return testing::call(dispatcher, command, args);
    }

    TempDir dir;
    std::unique_ptr<Context> state;
    MemoryCredentialStore& credentials;

private:
    std::unique_ptr<Dispatcher> m_dispatcher;
};

class TestSite : public TestApp {
public:
    explicit TestSite(FakePluginServer::Options plugin = {}, HttpClientOptions http = {},
                      std::string_view folder = "Media");

    std::vector<MediaItem> items();
    std::optional<MediaItem> stored(const std::string& id);
    std::optional<MediaItem> item_named(std::string_view filename);
    std::optional<MediaItem> item_of(std::int64_t attachment);
    MediaItem save(MediaItem item);
    void set_remote_delete_behavior(std::string_view behavior);
    // Marks the sync folder as connecting the site does (the site is made
    // as one connected before folders were marked; its first scan marks it).
    void mark_folder();

    // The stored activity log, oldest first, as "type: message".
    std::vector<std::string> events();
    // The events recorded since `before` was read. Events of one second
    // have no order among themselves, so this is a multiset difference.
    std::vector<std::string> events_since(std::vector<std::string> before);

    // An item with only its identity, name and status.
    MediaItem blank_item(const std::string& filename, SyncStatus status);
    // A file in the folder that WordPress does not know yet.
    MediaItem local_only(const fs::path& path, const std::string& bytes);
    // An attachment in WordPress with a copy in the folder (no local file
    // when `local_bytes` is empty: a remote-only item), saved.
    MediaItem linked(const std::string& filename, const std::string& bytes, SyncStatus status,
                     std::optional<std::string> local_bytes);
    // A linked item as if refresh and download had brought `bytes` to `rel`
    // (the file is written, the item is not saved).
    MediaItem synced_item(std::int64_t attachment, const fs::path& rel, const std::string& bytes);

    // The requests that reached the plugin's API.
    std::vector<LoggedRequest> api_requests() const;
    // Files below `folder` whose name marks them as unfinished downloads
    // (the folder's marker is not one).
    std::vector<std::string> hidden_files(const fs::path& folder) const;

    FakePluginServer wp;
    fs::path root;
    Site site;
};

class AppTest : public ::testing::Test, public TestApp {};
class SiteTest : public ::testing::Test, public TestSite {};

FakeMedia fake_media(const std::string& filename, const std::string& bytes);
bool on_disk(const fs::path& path);

} // namespace orbisle::testing
