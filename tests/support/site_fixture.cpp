/*
 * Sets up an app on a temporary folder, and on top of it a site tied to a fake plugin server, for
 * tests to run commands against. Commands go through a dispatcher that is built on first use, and
 * call() turns its callback into a plain return value. The item builders put matching files,
 * library entries and store records in place, and the readers take their answers from the store or
 * the server's request log. Failed setup throws, so a test does not go on with half a site.
 */
#include "support/site_fixture.hpp"

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/folder_marker.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace orbisle::testing {

Result<Json> call(Dispatcher& dispatcher, std::string_view command, const Json& args)
{
    // A promise cannot be copied, so the callback shares it through a pointer. That also keeps it
    // alive until the callback has run, wherever that happens. The wait below has no time limit.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    dispatcher.dispatch(command, args, [answer](Result<Json> result) { answer->set_value(std::move(result)); });
    return future.get();
}

namespace {

std::unique_ptr<Context> open_state(const TempDir& dir, const HttpClientOptions& options)
{
    auto store = Store::open(dir / "data");
    if (!store)
        throw std::runtime_error("cannot open the test store: " + store.error().message);
    auto http = HttpClient::create(std::string(user_agent), options);
    if (!http)
        throw std::runtime_error("cannot make the HTTP client: " + http.error().message);
    return std::make_unique<Context>(std::move(*store), std::move(*http), std::make_unique<MemoryCredentialStore>());
}

} // namespace

TestApp::TestApp(HttpClientOptions http)
    : state(open_state(dir, http)), credentials(static_cast<MemoryCredentialStore&>(state->credentials()))
{
}

TestApp::~TestApp() = default;

Dispatcher& TestApp::dispatcher()
{
    // Built late, so a test can change the state before the first command; after restart() the
    // next call builds a new one on the new state.
    if (!m_dispatcher)
        m_dispatcher = std::make_unique<Dispatcher>(*state, default_commands());
    return *m_dispatcher;
}

void TestApp::restart(HttpClientOptions http)
{
    // The order matters. The dispatcher was built on *state and has to go first, the credential
    // store is taken out before the state is destroyed, and the old state is gone before the same
    // data folder is opened again.
    m_dispatcher.reset();
    auto keyring = std::move(state->credential_store);
    state.reset();
    state = open_state(dir, http);
    // Puts back the very same object, so passwords outlast the restart and `credentials` still
    // refers to the store in use.
    state->credential_store = std::move(keyring);
}

Result<Json> TestApp::call(std::string_view command, const Json& args)
{
    return testing::call(dispatcher(), command, args);
}

TestSite::TestSite(FakePluginServer::Options plugin, HttpClientOptions http, std::string_view folder)
    : TestApp(http), wp(plugin), root(dir / folder)
{
    // Creates the site's root as well, as the parent of Trash.
    fs::create_directories(root / "Trash");
    const auto now = now_timestamp();
    site = Site{new_uuid(), "Fake Site", wp.url(), path_text(root), plugin.username, std::nullopt, now, now};
    auto store = state->store.lock();
    if (!store || !(*store)->save_site(site))
        throw std::runtime_error("cannot save the test site");
    // Uses the password the fake server was started with, so commands can log in without further
    // setup.
    if (!credentials.store_password(site.id, site.username, plugin.password))
        throw std::runtime_error("cannot store the test site's password");
}

std::vector<MediaItem> TestSite::items()
{
    auto store = state->store.lock();
    if (!store)
        throw std::runtime_error(store.error().message);
    auto list = (*store)->list_items(site.id);
    if (!list)
        throw std::runtime_error(list.error().message);
    return *list;
}

std::optional<MediaItem> TestSite::stored(const std::string& id)
{
    auto store = state->store.lock();
    auto item = (*store)->get_item(site.id, id);
    if (!item)
        return std::nullopt;
    return *item;
}

std::optional<MediaItem> TestSite::item_named(std::string_view filename)
{
    // items() returns copies, so changing the result does not touch the store. With two items of
    // the same name, the first in the list is returned.
    for (auto& item : items())
        if (item.filename == filename)
            return item;
    return std::nullopt;
}

std::optional<MediaItem> TestSite::item_of(std::int64_t attachment)
{
    auto store = state->store.lock();
    // The outer dereference expects the lookup itself to work; the optional inside it is empty
    // when no item has this attachment.
    return *(*store)->find_item_by_attachment(site.id, attachment);
}

MediaItem TestSite::save(MediaItem item)
{
    auto store = state->store.lock();
    EXPECT_TRUE(store.has_value());
    auto saved = (*store)->save_item(item);
    EXPECT_TRUE(saved.has_value()) << saved.error().message;
    return item;
}

void TestSite::set_remote_delete_behavior(std::string_view behavior)
{
    auto store = state->store.lock();
    auto settings = *(*store)->get_settings(site.id);
    settings.remote_delete_behavior = from_text<RemoteDeleteBehavior>(behavior).value();
    EXPECT_TRUE((*store)->save_settings(settings));
}

void TestSite::mark_folder()
{
    // Writes the marker to disk before the store records it, then brings the fixture's own copy of
    // the site into line.
    if (!write_folder_marker(root, site.id))
        throw std::runtime_error("cannot write the folder marker");
    auto store = state->store.lock();
    if (!store || !(*store)->mark_site_folder(site.id))
        throw std::runtime_error("cannot mark the test site's folder");
    site.folder_marked = true;
}

std::vector<std::string> TestSite::events()
{
    auto store = state->store.lock();
    EventQuery query;
    query.site_id = site.id;
    query.per_page = 100;
    auto page = *(*store)->list_events(query);
    std::vector<std::string> lines;
    // Walks the page from its end, so the lines come in the reverse of the order list_events
    // gives. The page holds at most 100 events. An event without a message becomes its type
    // followed by ": ".
    for (auto it = page.items.rbegin(); it != page.items.rend(); ++it)
        lines.push_back(std::string(to_text(it->event_type)) + ": " + it->message.value_or(""));
    return lines;
}

std::vector<std::string> TestSite::events_since(std::vector<std::string> before)
{
    std::vector<std::string> added;
    for (auto& line : events()) {
        // Each old line cancels one equal new line only, so repeats still show: before {a} and now
        // {a, a, b} gives {a, b}. `before` is taken by value because matched lines are erased from
        // it.
        auto it = std::find(before.begin(), before.end(), line);
        if (it != before.end())
            before.erase(it);
        else
            added.push_back(line);
    }
    return added;
}

// Only fills in the fields; nothing reaches the store until the caller saves the item.
MediaItem TestSite::blank_item(const std::string& filename, SyncStatus status)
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

MediaItem TestSite::local_only(const fs::path& path, const std::string& bytes)
{
    // The file and the hash come from the same bytes, so the record matches the disk. No remote
    // field is set, as the item has yet to be uploaded.
    write_file(path, bytes);
    auto item = blank_item(path.filename().string(), SyncStatus::pending_upload);
    item.local_path = path_text(path);
    item.local_hash = hash_bytes(bytes);
    return save(item);
}

MediaItem TestSite::linked(const std::string& filename, const std::string& bytes, SyncStatus status,
                           std::optional<std::string> local_bytes)
{
    // The attachment is really added to the fake library, so requests for this id find it.
    auto id = wp.add_media(fake_media(filename, bytes));
    auto media = *wp.media(id);
    auto item = blank_item(filename, status);
    item.wp_attachment_id = id;
    item.remote_path = media.relative_path;
    item.remote_url = wp.file_url(media.relative_path);
    item.remote_hash = hash_bytes(bytes);
    // file_hash follows the remote bytes. Passing other local_bytes therefore gives an item whose
    // local_hash alone differs, as after a local edit.
    item.file_hash = hash_bytes(bytes);
    item.local_path = path_text(root / filename);
    // Without local_bytes the item has a local path but neither a file there nor a local hash.
    if (local_bytes) {
        write_file(root / filename, *local_bytes);
        item.local_hash = hash_bytes(*local_bytes);
    }
    return save(item);
}

// Writes the file but neither adds the attachment to the fake library nor saves the item; both are
// left to the caller.
MediaItem TestSite::synced_item(std::int64_t attachment, const fs::path& rel, const std::string& bytes)
{
    fs::path path = root / rel;
    write_file(path, bytes);
    std::string hash = hash_bytes(bytes);
    MediaItem item = blank_item(path.filename().string(), SyncStatus::synced);
    item.wp_attachment_id = attachment;
    item.local_path = path_text(path);
    // The remote path leaves out the local folder: "sub/a.jpg" lies at root/sub/a.jpg, but its
    // remote path is 2026/03/a.jpg.
    item.remote_path = "2026/03/" + path.filename().string();
    item.remote_url = wp.file_url(*item.remote_path);
    item.file_hash = hash;
    item.local_hash = hash;
    item.remote_hash = hash;
    return item;
}

std::vector<LoggedRequest> TestSite::api_requests() const
{
    std::vector<LoggedRequest> out;
    // Keeps the order of arrival and leaves out requests outside the plugin's API, such as fetches
    // of a file's URL.
    for (auto& request : wp.requests())
        if (request.path.starts_with(FakePluginServer::api_base))
            out.push_back(request);
    return out;
}

std::vector<std::string> TestSite::hidden_files(const fs::path& folder) const
{
    std::vector<std::string> names;
    // Looks in subfolders too and counts hidden folders as well as files. The folder marker is
    // expected, so it does not count.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".") && entry.path().filename() != folder_marker_name)
            names.push_back(entry.path().filename().string());
    return names;
}

FakeMedia fake_media(const std::string& filename, const std::string& bytes)
{
    FakeMedia media;
    media.filename = filename;
    media.bytes = bytes;
    return media;
}

bool on_disk(const fs::path& path)
{
    std::error_code error;
    // With an error code, a path that cannot be checked gives false instead of throwing.
    return fs::exists(path, error);
}

} // namespace orbisle::testing
