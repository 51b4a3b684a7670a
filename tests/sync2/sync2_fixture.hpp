/*
 * Builds a connected site with an empty `Trash` folder and offers ready-made items for the sync
 * commands to act on. The item builders write the file, fill in the matching hashes and save the
 * row, and linked() also adds the attachment to the fake server. A test then runs a command on the
 * item's id and compares the stored row, the activity log, the disk and the logged requests with
 * what it expects. The constructor must finish first, as the builders need the saved site and its
 * folder.
 */
#pragma once

// A site over a real store in a temporary folder, talking to the fake plugin
// server over loopback with its password in the in-memory credential store.

#include "app/app_state.hpp"
#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store_memory.hpp"
#include "wp/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orbisle::testing {

namespace fs = std::filesystem;

// Declared ahead of the class because linked() calls it; the definition follows below.
FakeMedia fake_media(const std::string& filename, const std::string& bytes);

class SiteFixture : public ::testing::Test {
protected:
    SiteFixture()
    {
        auto store = Store::open(dir / "data");
        auto http = HttpClient::create(std::string(user_agent));
        if (!store || !http)
            throw std::runtime_error("cannot start the test state");
        auto credentials = std::make_unique<MemoryCredentialStore>();
        root = dir / "Media";
        fs::create_directories(root / "Trash");
        auto now = now_timestamp();
        site = Site{new_uuid(), "Fake Site", wp.url(), path_text(root), "editor", std::nullopt, now, now};
        (void)credentials->store_password(site.id, "editor", FakePluginServer::Options{}.password);
        state = std::make_unique<Context>(std::move(*store), std::move(*http), std::move(credentials));
        auto guard = state->store.lock();
        if (!guard || !(*guard)->save_site(site))
            throw std::runtime_error("cannot save the test site");
    }

    // Returns the item as it was passed in, not as read back, so a test can hold it against
    // stored() later. Saving again under the same id is how tests change an item's status.
    MediaItem save(MediaItem item)
    {
        auto store = state->store.lock();
        EXPECT_TRUE(store.has_value());
        auto saved = (*store)->save_item(item);
        EXPECT_TRUE(saved.has_value()) << saved.error().message;
        return item;
    }

    std::optional<MediaItem> stored(const std::string& id)
    {
        auto store = state->store.lock();
        auto item = (*store)->get_item(site.id, id);
        // A failed lookup also gives nullopt, which tests read as the row being gone.
        if (!item)
            return std::nullopt;
        return *item;
    }

    std::vector<MediaItem> all_items()
    {
        auto store = state->store.lock();
        return *(*store)->list_items(site.id);
    }

    // The stored activity log, newest first.
    std::vector<std::string> event_messages()
    {
        auto store = state->store.lock();
        auto page = (*store)->list_events(EventQuery{.site_id = site.id, .per_page = 100});
        std::vector<std::string> out;
        for (const auto& event : page->items)
            out.push_back(std::string(to_text(event.event_type)) + ": " + event.message.value_or(""));
        return out;
    }

    // Has no attachment id, paths or hashes and is not saved, so a test can shape an unusual item
    // before storing it.
    MediaItem blank_item(const std::string& filename, SyncStatus status)
    {
        auto now = now_timestamp();
        MediaItem item;
        item.id = new_uuid();
        item.site_id = site.id;
        item.filename = filename;
        item.sync_status = status;
        item.created_at = now;
        item.updated_at = now;
        return item;
    }

    // A file in the folder that WordPress does not know yet.
    MediaItem local_only(const fs::path& path, const std::string& bytes)
    {
        write_file(path, bytes);
        auto item = blank_item(path.filename().string(), SyncStatus::pending_upload);
        item.local_path = path_text(path);
        item.local_hash = hash_bytes(bytes);
        return save(item);
    }

    // An attachment in WordPress with a synced copy in the folder (no local
    // file when `local_bytes` is empty: a remote-only item).
    MediaItem linked(const std::string& filename, const std::string& bytes, SyncStatus status,
                     std::optional<std::string> local_bytes)
    {
        // The server picks the id and the upload path, so the media is read back to fill in the
        // remote fields.
        auto id = wp.add_media(fake_media(filename, bytes));
        auto media = *wp.media(id);
        auto item = blank_item(filename, status);
        item.wp_attachment_id = id;
        item.remote_path = media.relative_path;
        item.remote_url = wp.file_url(media.relative_path);
        // These two hashes describe the WordPress bytes. Passing other `local_bytes` gives a
        // local_hash that differs from both, which is a local edit.
        item.remote_hash = hash_bytes(bytes);
        item.file_hash = hash_bytes(bytes);
        // Set even for a remote-only item; there the missing local_hash is what tells that no copy
        // exists.
        item.local_path = path_text(root / filename);
        // Only nullopt means no file. An empty string still writes a file of zero bytes.
        if (local_bytes) {
            write_file(root / filename, *local_bytes);
            item.local_hash = hash_bytes(*local_bytes);
        }
        return save(item);
    }

    std::vector<LoggedRequest> api_requests() const
    {
        std::vector<LoggedRequest> out;
        for (auto& request : wp.requests())
            if (request.path.starts_with(FakePluginServer::api_base))
                out.push_back(request);
        return out;
    }

    // `state` comes last so that it is destroyed first, while the server and the folder still
    // exist.
    TempDir dir;
    FakePluginServer wp;
    fs::path root;
    Site site;
    std::unique_ptr<Context> state;
};

inline FakeMedia fake_media(const std::string& filename, const std::string& bytes)
{
    FakeMedia media;
    media.filename = filename;
    media.bytes = bytes;
    return media;
}

inline bool on_disk(const fs::path& path)
{
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    // Links are followed, so a dangling one is absent too.
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace orbisle::testing
