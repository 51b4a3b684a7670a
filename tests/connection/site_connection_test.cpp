/*
 * Checks how a site is connected, refreshed, loaded and removed, with a fake plugin server on the
 * other end, along with the plain functions that clean URLs and text and judge a sync folder. The
 * fixture tests connect a site through `input_for`, then compare what the call returned with the
 * rows in the store, the entries in `credentials`, the folder under `dir` and the request log of
 * `wp`. That log and an injected credential failure are shared state within a test, so the log is
 * cleared just before the step it should measure, and a failure is set after any connection that
 * has to succeed.
 */
#include "app/commands.hpp"
#include "files/folder_marker.hpp"
#include "store/store.hpp"
#include "support/site_fixture.hpp"
#include "sync/site_connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace orbisle {
namespace {

namespace fs = std::filesystem;
using testing::FakePluginServer;
using testing::Injection;
using testing::TempDir;

// Blanks at both ends and inside: if a step on the way trimmed or squeezed the password, the fake
// plugin would answer 401 or the stored entry would differ.
const std::string password = " abcd EFGH 1234 ";

// The site name has blanks around it on purpose. Connecting keeps them in the row while it trims
// the icon address, and the tests tell the two treatments apart by this.
FakePluginServer::Options plugin_options(std::optional<std::string> icon = std::nullopt)
{
    FakePluginServer::Options options;
    options.password = password;
    options.site_name = "  My Site ";
    options.site_icon_url = std::move(icon);
    return options;
}

// The times are borrowed from the site, so no clock is read here and an item that was saved and
// loaded again can be compared as a whole.
MediaItem media_item(const Site& site, std::string id, std::string filename)
{
    MediaItem item;
    item.id = std::move(id);
    item.site_id = site.id;
    item.filename = std::move(filename);
    item.sync_status = SyncStatus::synced;
    item.created_at = item.updated_at = site.created_at;
    return item;
}

// Narrows the query to one site and leaves the other fields at their defaults; the tests read just
// the `total` of the result.
EventQuery events_of(const std::string& site_id)
{
    EventQuery query;
    query.site_id = site_id;
    return query;
}

// No site yet: the tests connect them.
class SiteConnectionTest : public testing::AppTest {
protected:
    // Everything but the password needs cleaning: a slash after the URL, blanks around the user
    // name and the folder. Tests that expect `wp.url()`, "editor" and the bare path therefore
    // check the trimming as well. `folder` is relative to the test's own directory, so two sites
    // in one test need two names.
    ConnectSiteInput input_for(const FakePluginServer& server, const std::string& folder = "sync")
    {
        return {server.url() + "/", "  editor ", password, "  " + (dir / folder).string() + " "};
    }

    // Reads the rows while the store handle is held and returns them by value, so the list stays
    // as it was even if the site is removed afterwards.
    std::vector<Site> sites()
    {
        auto store = state->store.lock();
        return store.value()->list_sites().value();
    }

    Store& store() { return **state->store.lock(); }

    // Built anew with the fixture for each test, so injected delays, changed icons and logged
    // requests do not carry over to the next one.
    FakePluginServer wp{plugin_options("  https://cdn.test/icon.png ")};
};

TEST(NormalizeSiteUrl, TrimsDropsSlashesAndDefaultsToHttps)
{
    struct Case {
        std::string typed;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"  example.com/ ", "https://example.com"},
             {"\xe3\x80\x80" "example.com\xc2\xa0", "https://example.com"},
             {"http://example.com///", "http://example.com"},
             {"https://example.com/blog/", "https://example.com/blog"},
             {"HTTP://Example.com", "https://HTTP://Example.com"},
         })
        EXPECT_EQ(normalize_site_url(c.typed), c.expected) << c.typed;
    for (const std::string blank : {"", "   ", " /// "}) {
        const auto url = normalize_site_url(blank);
        ASSERT_FALSE(url.has_value());
        EXPECT_EQ(url.error().message, "Enter a WordPress site URL.");
    }
}

TEST(NormalizeOptionalText, BlankIsAbsent)
{
    EXPECT_EQ(normalize_optional_text(std::nullopt), std::nullopt);
    // A blank text and a missing one give the same result, so a caller has to test for `nullopt`
    // alone and does not meet an empty string.
    EXPECT_EQ(normalize_optional_text("  \t"), std::nullopt);
    EXPECT_EQ(normalize_optional_text(" https://x.test/i.png\n"), "https://x.test/i.png");
}

TEST_F(SiteConnectionTest, ConnectChecksThePluginThenCreatesFoldersCredentialAndRow)
{
    const auto site = connect_site(*state, input_for(wp));
    ASSERT_TRUE(site.has_value()) << site.error().message;

    EXPECT_EQ(site->id.size(), 36u);
    // The name is kept exactly as the plugin reports it, while the URL, folder, user name and icon
    // below have lost their blanks and the final slash.
    EXPECT_EQ(site->name, "  My Site ");
    EXPECT_EQ(site->url, wp.url());
    EXPECT_EQ(site->local_root, (dir / "sync").string());
    EXPECT_EQ(site->username, "editor");
    EXPECT_EQ(site->site_icon_url, "https://cdn.test/icon.png");
    EXPECT_EQ(site->created_at, site->updated_at);
    EXPECT_TRUE(fs::is_directory(dir / "sync" / "Trash"));
    // The folder carries the site's marker from the start.
    EXPECT_TRUE(site->folder_marked);
    EXPECT_EQ(read_folder_marker(dir / "sync", site->id), FolderMarker::mine);
    // The entry is filed under the site id, a colon and the trimmed user name. With the id in the
    // key, two sites with the same user do not overwrite each other's password, which is itself
    // stored with its blanks.
    EXPECT_EQ(credentials.entries(), (std::map<std::string, std::string>{{site->id + ":editor", password}}));
    // The row read back equals the returned site field by field, so callers may go on with the
    // returned value without loading it again.
    EXPECT_EQ(sites(), std::vector<Site>{*site});
    // The connection event is built but not kept in the activity log.
    EXPECT_EQ(store().list_events(events_of(site->id)).value().total, 0u);

    const auto log = wp.requests();
    // Two calls in a fixed order: the status call goes out without credentials, and the password
    // first travels with the second call. That one asks for a single media item, which is enough
    // to learn whether WordPress accepts the login.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, FakePluginServer::api("/status"));
    EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(log[1].path, FakePluginServer::api("/media"));
    EXPECT_EQ(log[1].query, "page=1&per_page=1&status=active");
    EXPECT_TRUE(log[1].header("Authorization").has_value());
}

TEST_F(SiteConnectionTest, BlankIconIsStoredAsNone)
{
    // The fixture's own server reports an icon, so this case needs a second one. Three blanks must
    // end up as no icon both in the returned site and in the stored row, not as an empty address.
    FakePluginServer blank_icon(plugin_options("   "));
    const auto site = connect_site(*state, input_for(blank_icon));
    ASSERT_TRUE(site.has_value()) << site.error().message;
    EXPECT_EQ(site->site_icon_url, std::nullopt);
    EXPECT_EQ(sites().at(0).site_icon_url, std::nullopt);
}

TEST_F(SiteConnectionTest, FailuresBeforeOrAtThePluginLeaveNothingBehind)
{
    // An empty `expected` means that the text is not compared, just that the call fails.
    // `asks_plugin` decides whether `wp` should have seen two requests or none.
    struct Case {
        std::string name;
        ConnectSiteInput input;
        std::string expected;
        bool asks_plugin;
    };
    // Each input starts out valid and has one field spoiled, so the failure can be put down to
    // that field.
    ConnectSiteInput blank_url = input_for(wp);
    blank_url.site_url = "  / ";
    ConnectSiteInput blank_folder = input_for(wp);
    blank_folder.local_root = " \t ";
    ConnectSiteInput wrong_password = input_for(wp);
    // The right password without its outer blanks. It is rejected, which shows that those blanks
    // count when the login is compared.
    wrong_password.application_password = "abcd EFGH 1234";
    ConnectSiteInput no_plugin = input_for(wp);
    // Nothing is expected to listen on this local port. The error text comes from the network
    // layer and may vary, so its case leaves `expected` empty, and `wp` stays at zero requests
    // because the call went elsewhere.
    no_plugin.site_url = "http://127.0.0.1:1";
    const std::vector<Case> cases{
        {"blank url", blank_url, "Enter a WordPress site URL.", false},
        {"blank folder", blank_folder, "Choose a local sync folder first.", false},
        {"rejected password", wrong_password,
         R"(WordPress returned HTTP 401 Unauthorized: {"code":"rest_not_logged_in","message":"Sorry, you are not allowed to do that.","data":{"status":401}})",
         true},
        {"unreachable", no_plugin, "", false},
    };
    for (const auto& c : cases) {
        // The cases share one server. Without clearing, requests from the rejected password would
        // still be counted for the case after it.
        wp.clear_requests();
        const auto site = connect_site(*state, c.input);
        ASSERT_FALSE(site.has_value()) << c.name;
        if (!c.expected.empty()) {
            EXPECT_EQ(site.error().message, c.expected) << c.name;
        }
        // A rejected password costs two requests: the status call needs no login and succeeds,
        // then the media call brings the 401. Blank fields are caught before the first request.
        EXPECT_EQ(wp.requests().size(), c.asks_plugin ? 2u : 0u) << c.name;
        // No folder may exist even after the 401, so it has to be created after the plugin has
        // accepted the login, not before.
        EXPECT_FALSE(fs::exists(dir / "sync")) << c.name;
        EXPECT_TRUE(sites().empty()) << c.name;
        EXPECT_TRUE(credentials.entries().empty()) << c.name;
    }
}

TEST(CheckSyncFolder, RefusesRootsHomeAndFoldersNestedWithAnotherSite)
{
    // Pairs of site name and sync folder; the name is what a refusal shows to the user. "/data"
    // contains both folders and is reported with Blog, the first of the two.
    const std::vector<std::pair<std::string, fs::path>> others{{"Blog", "/data/blog"}, {"Shop", "/data/shop/media"}};
    const fs::path home = "/home/ann";
    const std::string system = "A system folder cannot be a sync folder. Choose a folder for this site's media.";
    // Paths are compared by whole components, so "/data/blog2" does not count as lying inside
    // "/data/blog". The system folders fall into two groups: below "/usr" and "/etc" everything
    // tried here is refused too, while "/var", "/tmp", "/dev" and "/run" are refused themselves
    // but folders deeper inside them are accepted, for example "/run/media/ann/disk/site" on a
    // mounted disk.
    const struct {
        fs::path folder;
        std::string expected; // empty: accepted
    } cases[] = {
        {"/data/photos", ""},
        {"/home/ann/Pictures/site", ""},
        {"/data/blog2", ""},   // a sibling whose name only starts alike
        {"/data/shop/other", ""},
        {"/", "The root folder cannot be a sync folder. Choose a folder for this site's media."},
        {"/home/ann", "Your home folder cannot be a sync folder. Choose a folder inside it for this site's media."},
        {"/data/blog", "This folder is already the sync folder of Blog. Choose another folder."},
        {"/data/blog/2024", "This folder lies inside the sync folder of Blog. Choose a folder outside it."},
        {"/data/blog/Trash", "This folder lies inside the sync folder of Blog. Choose a folder outside it."},
        {"/data/shop", "This folder contains the sync folder of Shop. Choose a folder that does not."},
        {"/data", "This folder contains the sync folder of Blog. Choose a folder that does not."},
        {"/home", "This folder contains your home folder. Choose a folder inside your home folder for this site's "
                  "media."},
        {"/usr", system},
        {"/usr/share/media", system},
        {"/etc/site", system},
        {"/var", system},
        {"/tmp", system},
        {"/dev", system},
        {"/run", system},
        {"/var/www/media", ""},
        {"/tmp/site", ""},
        {"/dev/shm/site", ""},
        {"/run/media/ann/disk/site", ""},
        {"/mnt/nas", ""},
    };
    for (const auto& c : cases) {
        // An accepted folder is turned into the word "accepted" for the comparison, so `error()`
        // is not read on a success and a wrongly accepted folder shows up as a readable mismatch.
        const auto checked = check_sync_folder(c.folder, home, others);
        if (c.expected.empty())
            EXPECT_TRUE(checked.has_value()) << c.folder << ": " << checked.error().message;
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error().message, c.expected) << c.folder;
    }
    // The same path was refused above. Without a known home folder there is nothing to compare it
    // with, so it passes: the function judges by its arguments.
    EXPECT_TRUE(check_sync_folder("/home/ann", std::nullopt, {}).has_value());
}

// A site's files land in its folder: in ~/.ssh an authorized_keys would let
// someone in, in an autostart folder a .desktop file would run at the next
// login. Hidden folders of the home folder and the folders where programs
// keep settings, data and caches (wherever the environment puts them) are
// refused, and so is a folder around one of those.
TEST(CheckSyncFolder, RefusesHiddenAndSettingsFoldersOfTheUser)
{
    const fs::path home = "/home/ann";
    // "/data/xdg/share" lies outside the home folder and stands for settings moved by the
    // environment. ".gnupg" and ".var" are left out of this list on purpose: their cases below
    // must be refused by the rule for hidden folders of the home folder.
    const std::vector<fs::path> settings{"/home/ann/.config", "/home/ann/.config/autostart", "/data/xdg/share",
                                         "/home/ann/.cache", "/home/ann/.local", "/home/ann/.ssh"};
    const std::string inside = "This folder holds settings, keys or data of your programs and cannot be a sync "
                               "folder. Choose a folder for this site's media.";
    // A separate text for the opposite direction: "/data/xdg" holds no settings itself but has
    // "/data/xdg/share" below it.
    const std::string around = "This folder contains settings, keys or data of your programs and cannot be a "
                               "sync folder. Choose a folder for this site's media.";
    const struct {
        fs::path folder;
        std::string expected; // empty: accepted
    } cases[] = {
        {"/home/ann/.ssh", inside},
        {"/home/ann/.config/autostart", inside},
        {"/home/ann/.gnupg", inside},
        {"/home/ann/.local/share/media", inside},
        {"/home/ann/.var/app/photos", inside},
        {"/data/xdg/share", inside},
        {"/data/xdg/share/app/media", inside},
        {"/data/xdg", around},
        {"/home/ann/Pictures/.site", ""}, // hidden, but not a folder of the home folder itself
        {"/home/ann/config", ""},
        {"/data/xdg-media", ""},
    };
    for (const auto& c : cases) {
        // The list of other sites is empty, so a refusal here can come from the home and settings
        // rules but not from nesting with a site.
        const auto checked = check_sync_folder(c.folder, home, {}, settings);
        if (c.expected.empty())
            EXPECT_TRUE(checked.has_value()) << c.folder << ": " << checked.error().message;
        else
            EXPECT_EQ(checked ? std::string("accepted") : checked.error().message, c.expected) << c.folder;
    }
}

// The folders are compared as the file system resolves them: a link into
// another site's folder, a path with "..", the home folder written with a
// trailing slash. Each is refused before the plugin is asked or anything is
// written.
TEST_F(SiteConnectionTest, FoldersNestedWithAnotherSiteOrTheHomeFolderAreRefused)
{
    // The stored name is "  My Site ", yet the messages expected below say "My Site": the name is
    // trimmed for the text while the row keeps its blanks.
    const Site first = connect_site(*state, input_for(wp, "one")).value();
    fs::create_directories(dir / "one" / "albums");
    fs::create_symlink(dir / "one" / "albums", dir / "link");
    fs::create_directories(dir / "home");
    // Points HOME at a folder of the test and puts the old value back when the test ends, also
    // when an ASSERT leaves it early. An empty `saved` means HOME was not set before, so it is
    // unset again instead of becoming an empty string.
    struct HomeFolder {
        std::optional<std::string> saved;
        explicit HomeFolder(const fs::path& home)
        {
            // The value is copied into `saved` before `setenv` runs, because the pointer from
            // `getenv` may no longer be valid after the environment changes.
            if (const char* value = std::getenv("HOME"))
                saved = value;
            setenv("HOME", home.c_str(), 1);
        }
        ~HomeFolder() { saved ? setenv("HOME", saved->c_str(), 1) : unsetenv("HOME"); }
    } home_folder(dir / "home");

    // Some of these paths do not exist: "site" below the link, "two", and ".ssh" in the home
    // folder. Resolving has to cope with a missing part, otherwise "two/../one" would not be
    // recognised as the folder of the first site.
    const struct {
        std::string folder;
        std::string expected;
    } cases[] = {
        {(dir / "link" / "site").string(),
         "This folder lies inside the sync folder of My Site. Choose a folder outside it."},
        {(dir / "two" / ".." / "one").string(), "This folder is already the sync folder of My Site. Choose another folder."},
        {dir.path().string(), "This folder contains the sync folder of My Site. Choose a folder that does not."},
        {(dir / "home").string() + "/", "Your home folder cannot be a sync folder. Choose a folder inside it for this site's media."},
        {(dir / "home" / ".ssh").string(), "This folder holds settings, keys or data of your programs and cannot be "
                                           "a sync folder. Choose a folder for this site's media."},
    };
    for (const auto& c : cases) {
        wp.clear_requests();
        ConnectSiteInput input = input_for(wp);
        input.local_root = c.folder;
        const auto site = connect_site(*state, input);
        ASSERT_FALSE(site.has_value()) << c.folder;
        EXPECT_EQ(site.error().message, c.expected) << c.folder;
        EXPECT_TRUE(wp.requests().empty()) << c.folder;
    }
    // The link leads into "one/albums", so a folder created through it would appear there.
    // Together with the missing Trash in the home folder this shows that the refusals came before
    // any write.
    EXPECT_FALSE(fs::exists(dir / "one" / "albums" / "site"));
    EXPECT_FALSE(fs::exists(dir / "home" / "Trash"));
    EXPECT_EQ(sites(), std::vector<Site>{first});

    // Once the first site is removed its folder may be connected again.
    ASSERT_TRUE(remove_site(*state, first.id).has_value());
    // The folder is not empty at this point, since removing a site keeps its files and "albums" is
    // still in it. Connecting must accept a folder with contents.
    EXPECT_TRUE(connect_site(*state, input_for(wp, "one")).has_value());
}

TEST_F(SiteConnectionTest, FolderThatCannotBeCreatedFailsWithTheSystemsText)
{
    // A regular file in the middle of the path makes creating a folder below it fail whoever runs
    // the test; a folder without write permission would not stop root.
    testing::write_file(dir / "taken", "a file, not a folder");
    ConnectSiteInput input = input_for(wp);
    input.local_root = (dir / "taken" / "sync").string();
    const auto site = connect_site(*state, input);
    ASSERT_FALSE(site.has_value());
    EXPECT_EQ(site.error().message, "Not a directory");
    EXPECT_TRUE(sites().empty());
    // The folder comes before the password in the sequence, so a failure here leaves no credential
    // to clean up.
    EXPECT_TRUE(credentials.entries().empty());
}

TEST_F(SiteConnectionTest, CredentialStoreFailureWritesNoRow)
{
    credentials.set_failure("The name is not activatable");
    const auto site = connect_site(*state, input_for(wp));
    ASSERT_FALSE(site.has_value());
    EXPECT_EQ(site.error().message, "Credential store error: The name is not activatable");
    EXPECT_TRUE(sites().empty());
    // The folder was created before the credential store was asked, and it stays after the
    // failure. Trying again has to work with a folder that is already there.
    EXPECT_TRUE(fs::is_directory(dir / "sync" / "Trash"));
}

// A password stored for a site whose row could not be written belongs to
// nothing: it is removed with the failed attempt.
TEST_F(SiteConnectionTest, ARowThatCannotBeWrittenTakesItsPasswordAlong)
{
    // A second connection to the same database file plants a trigger that rejects inserts into
    // `sites`. Triggers belong to the schema in the file, so the store's own connection runs into
    // it as well.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "data" / "orbisle.sqlite3").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before connecting, so that the insert fails because of the trigger and not because
    // this connection still holds the file.
    sqlite3_close(db);

    const auto site = connect_site(*state, input_for(wp));
    ASSERT_FALSE(site.has_value());
    // The text given to RAISE arrives unchanged, which shows that the attempt got as far as the
    // insert. By then the password had been stored, so the empty credential list below proves that
    // it was taken out again.
    EXPECT_EQ(site.error().message, "disk is full");
    EXPECT_TRUE(sites().empty());
    EXPECT_TRUE(credentials.entries().empty());
}

TEST_F(SiteConnectionTest, RefreshUpdatesChangedIconsAndSkipsUnreachableSites)
{
    // Held by pointer so that this server can be shut down in the middle of the test while `wp`
    // goes on answering.
    auto gone_plugin = std::make_unique<FakePluginServer>(plugin_options("https://cdn.test/old.png"));
    const Site unreachable = connect_site(*state, input_for(*gone_plugin, "one")).value();
    const Site changed = connect_site(*state, input_for(wp, "two")).value();
    gone_plugin.reset();
    // Mark both rows so a rewrite is visible within the same second.
    for (Site site : {unreachable, changed}) {
        // The same id is saved again, which replaces the row; the refresh below still finds two
        // sites, not four.
        site.updated_at = "2000-01-01T00:00:00Z";
        ASSERT_TRUE(store().save_site(site).has_value());
    }
    // A hand-deleted credential does not matter: the status call needs none.
    ASSERT_TRUE(credentials.delete_password(changed.id, changed.username).has_value());

    wp.set_site_icon_url(" https://cdn.test/new.png ");
    const auto refreshed = refresh_site_icons(*state);
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error().message;
    // A site that does not answer neither fails the whole refresh nor drops out of the list. It
    // comes back with its old icon and its old time.
    ASSERT_EQ(refreshed->size(), 2u);
    EXPECT_EQ((*refreshed)[0].site_icon_url, "https://cdn.test/old.png");
    EXPECT_EQ((*refreshed)[0].updated_at, "2000-01-01T00:00:00Z");
    EXPECT_EQ((*refreshed)[1].site_icon_url, "https://cdn.test/new.png");
    EXPECT_NE((*refreshed)[1].updated_at, "2000-01-01T00:00:00Z");
    EXPECT_EQ((*refreshed)[1].name, changed.name);

    // A plugin that answers without an icon clears the stored one, unlike a plugin that does not
    // answer. The changed name makes the check at the end count: refreshing leaves the name as it
    // was when the site was connected.
    wp.set_site_icon_url(std::nullopt);
    wp.set_site_name("Renamed");
    const auto cleared = refresh_site_icons(*state).value();
    EXPECT_EQ(cleared[1].site_icon_url, std::nullopt);
    EXPECT_EQ(cleared[1].name, changed.name);
}

TEST_F(SiteConnectionTest, RefreshDoesNotBringBackASiteRemovedMeanwhile)
{
    const Site site = connect_site(*state, input_for(wp)).value();
    wp.set_site_icon_url("https://cdn.test/new.png");
    // Connecting has already logged two requests. If they stayed, the waiting loop below would end
    // at once, and the site could be removed before the refresh had even begun.
    wp.clear_requests();
    // Half a second in which the status answer is held back: long enough for the site to be
    // removed while the refresh is waiting for it.
    wp.inject("GET", FakePluginServer::api("/status"), Injection::delay(std::chrono::milliseconds(500)));
    std::optional<Result<std::vector<Site>>> refreshed;
    std::thread refresh([&] { refreshed = refresh_site_icons(*state); });
    while (wp.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The icon call is in flight and holds no lock.
    ASSERT_TRUE(remove_site(*state, site.id).has_value());
    // `refreshed` is written by the other thread, so it may be read only after the join.
    refresh.join();
    ASSERT_TRUE(refreshed->has_value()) << refreshed->error().message;
    // The answer arrives for a site whose row is gone. Writing back the copy loaded at the start
    // would create the row again, so the refresh has to notice the removal and leave the site out
    // of its result.
    EXPECT_TRUE((*refreshed)->empty());
    EXPECT_TRUE(sites().empty());
}

TEST_F(SiteConnectionTest, RemoveKeepsFilesAndDropsRowsAndOnlyItsCredential)
{
    // Both sites use the same server, user and password and differ in id and folder, so removing
    // one by URL or user name alone would hit the other too.
    const Site first = connect_site(*state, input_for(wp, "one")).value();
    const Site second = connect_site(*state, input_for(wp, "two")).value();
    ASSERT_NE(first.id, second.id);
    EXPECT_EQ(credentials.entries().size(), 2u);
    testing::write_file(dir / "one" / "photo.jpg", "bytes");
    testing::write_file(dir / "one" / "Trash" / "old.jpg", "old");
    // The item and the event below belong to the first site and have to go with it, although the
    // file they describe stays on disk.
    const MediaItem item = media_item(first, "11111111-1111-4111-8111-111111111111", "photo.jpg");
    ASSERT_TRUE(store().save_item(item).has_value());
    ASSERT_TRUE(store()
                    .record_event(first.id, item.id, EventType::uploaded, EventStatus::success, "Uploaded photo.jpg",
                                  first.created_at)
                    .has_value());

    ASSERT_TRUE(remove_site(*state, first.id).has_value());
    EXPECT_EQ(sites(), std::vector<Site>{second});
    EXPECT_TRUE(store().list_items(first.id).value().empty());
    EXPECT_EQ(store().list_events(events_of(first.id)).value().total, 0u);
    EXPECT_EQ(credentials.entries(), (std::map<std::string, std::string>{{second.id + ":editor", password}}));
    EXPECT_EQ(testing::read_file(dir / "one" / "photo.jpg"), "bytes");
    EXPECT_EQ(testing::read_file(dir / "one" / "Trash" / "old.jpg"), "old");

    // The second removal of the same id is reported as an error, and the other site is left alone.
    const auto unknown = remove_site(*state, first.id);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "Query returned no rows");
    EXPECT_EQ(sites().size(), 1u);

    // A credential already deleted by hand does not keep the site.
    ASSERT_TRUE(credentials.delete_password(second.id, second.username).has_value());
    EXPECT_TRUE(remove_site(*state, second.id).has_value());
    EXPECT_TRUE(sites().empty());
}

TEST_F(SiteConnectionTest, CredentialStoreThatCannotBeReachedKeepsTheSite)
{
    const Site site = connect_site(*state, input_for(wp)).value();
    // Set after connecting, which needs a working store. A missing entry does not stop a removal,
    // but a store that gives no answer does: the password may still be in it, and without the row
    // the id it is filed under would be lost.
    credentials.set_failure("Cannot autolaunch D-Bus without X11 $DISPLAY");
    const auto removed = remove_site(*state, site.id);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message, "Credential store error: Cannot autolaunch D-Bus without X11 $DISPLAY");
    EXPECT_EQ(sites().size(), 1u);
}

TEST_F(SiteConnectionTest, AccessLoadersReadSiteItemAndPassword)
{
    const Site site = connect_site(*state, input_for(wp)).value();
    const MediaItem item = media_item(site, "22222222-2222-4222-8222-222222222222", "a.jpg");
    ASSERT_TRUE(store().save_item(item).has_value());

    const auto access = load_item_access(*state, site.id, item.id);
    ASSERT_TRUE(access.has_value()) << access.error().message;
    EXPECT_EQ(access->site, site);
    EXPECT_EQ(access->item, item);
    EXPECT_EQ(access->password, password);
    // An unknown site and an unknown item fail with the same text, so a caller cannot tell from
    // the message which of the two was missing.
    EXPECT_EQ(load_site_access(*state, "no-such-site").error().message, "Query returned no rows");
    EXPECT_EQ(load_item_access(*state, site.id, "no-such-item").error().message, "Query returned no rows");

    ASSERT_TRUE(credentials.delete_password(site.id, site.username).has_value());
    // Loading needs the password and fails without it, whereas `remove_site` goes ahead when the
    // entry is already gone.
    EXPECT_EQ(load_site_access(*state, site.id).error().message,
              "Credential store error: No matching credential found");
}

TEST_F(SiteConnectionTest, RemoveSiteCommandAnswersNull)
{
    const Site site = connect_site(*state, input_for(wp)).value();
    const Json args = {{"siteId", site.id}};
    // Takes the path of a real command: `prepare` checks the JSON arguments and returns a body,
    // which does its work when it is called with the state. A bad argument would show up here,
    // before anything is removed.
    const auto body = default_commands().find("remove_site")->prepare(CommandArgs("remove_site", args));
    ASSERT_TRUE(body.has_value()) << body.error().message;
    auto answer = (*body)(*state);
    ASSERT_TRUE(answer) << answer.error().message;
    // The command answers with a JSON null, a value of its own, so success without data remains
    // distinct from an error.
    EXPECT_EQ(std::move(*answer).value(), Json(nullptr));
    EXPECT_TRUE(sites().empty());
}

} // namespace
} // namespace orbisle
