// A site that misbehaves: it trashes and drops the whole library, names
// files to hide or clash, lists entries that cannot be read. Whatever it
// says, no local edit is lost and the folder keeps its shape.

#include "core/text.hpp"
#include "sync/deletion_guard.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/site_connection.hpp"
#include "sync/uploads.hpp"
#include "files/folder_marker.hpp"
#include "wp/plugin_client.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace orbisle::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class HostileSiteTest : public SiteTest {
protected:
    std::vector<MediaItem> refresh(const std::string& site_id)
    {
        auto result = refresh_remote_media(*state, site_id);
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : std::vector<MediaItem>{};
    }
    std::vector<MediaItem> refresh() { return refresh(site.id); }

    void set_remote_status(std::int64_t id, std::string status)
    {
        auto media = *wp.media(id);
        media.status = std::move(status);
        wp.add_media(media);
    }

    // Regular files below the folder, relative path to content.
    std::map<std::string, std::string> files()
    {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().filename() != folder_marker_name)
                found[fs::relative(entry.path(), root).string()] = read_file(entry.path());
        return found;
    }

    std::set<std::string> contents()
    {
        std::set<std::string> all;
        for (const auto& [path, content] : files())
            all.insert(content);
        return all;
    }

    std::vector<std::string> events_containing(std::string_view text)
    {
        std::vector<std::string> found;
        for (auto& line : events())
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

// The site moves everything to its trash, then drops just under half of
// what is left at each refresh (never enough at once for the mass
// disappearance guard), with the setting that deletes local copies. Copies
// the user edited stay in the folder throughout; of the copies the site has
// seen, no more than the deletion budget are deleted, and the log says why
// the rest were kept.
TEST_F(HostileSiteTest, TrashAllThenVanishingInBatchesKeepsEveryLocalEdit)
{
    set_remote_delete_behavior("delete_local");
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(wp.add_media({.filename = "p" + std::to_string(i) + ".jpg", .bytes = "v" + std::to_string(i)}));
    refresh();
    ASSERT_TRUE(download_pending(*state, site.id));
    // Ten copies edited in the folder, not yet scanned.
    std::set<std::string> edits;
    for (int i = 0; i < 10; ++i) {
        write_file(root / ("p" + std::to_string(i) + ".jpg"), "edit " + std::to_string(i));
        edits.insert("edit " + std::to_string(i));
    }

    for (auto id : ids)
        set_remote_status(id, "trash");
    auto before = events();
    refresh();
    for (int i = 0; i < 40; ++i) {
        const auto item = *item_named("p" + std::to_string(i) + ".jpg");
        if (i < 10) {
            EXPECT_EQ(item.sync_status, SyncStatus::conflict) << item.filename;
            EXPECT_EQ(item.local_path, path_text(root / item.filename));
        } else {
            EXPECT_EQ(item.sync_status, SyncStatus::trashed) << item.filename;
            EXPECT_EQ(item.local_path, path_text(root / "Trash" / item.filename));
        }
    }
    EXPECT_THAT(events_since(before),
                Contains("remote_trashed_detected: p3.jpg was moved to WordPress Trash; kept the local copy because "
                         "it differs from the last synced version"));
    // And one copy edited after it went to the trash mirror.
    write_file(root / "Trash" / "p10.jpg", "edit in trash");
    edits.insert("edit in trash");

    std::size_t left = ids.size();
    while (left > 0) {
        const std::size_t drop = left >= 20 ? (left - 1) / 2 : std::min<std::size_t>(left, 9);
        for (std::size_t i = 0; i < drop; ++i)
            wp.remove_media(ids[--left]);
        refresh();
        for (const auto& edit : edits)
            ASSERT_TRUE(contents().contains(edit)) << edit << " lost with " << left << " attachments left";
    }
    // Each batch counts as deleted at the listing after the one that first
    // missed it; the last batch needs one more.
    refresh();

    // 29 unedited copies were in the trash mirror; 20 may go.
    std::size_t unedited_left = 0;
    for (int i = 11; i < 40; ++i)
        unedited_left += contents().contains("v" + std::to_string(i));
    EXPECT_EQ(unedited_left, 29u - site_deletion_budget);
    EXPECT_EQ(events_containing("already deleted in the last 24 hours").size(), unedited_left);
    EXPECT_THAT(events_containing("kept local copy for confirmation because it differs from the last synced version"),
                ::testing::SizeIs(11));
    for (const auto& item : items()) {
        EXPECT_FALSE(item.wp_attachment_id);
        EXPECT_EQ(item.sync_status, SyncStatus::deleted_on_remote) << item.filename;
    }
}

// Names a site chooses cannot hide a file (the scan never looks at hidden
// files, and in a home folder .bash_login would run at the next login),
// stand in for the trash mirror, carry control characters or line breaks,
// show as another name (a direction override makes "invoice<U+202E>gpj.jar"
// look like a .jpg), overflow the file system, or make two items share one
// file on a drive that ignores case.
TEST_F(HostileSiteTest, BadNamesAreTamedAndNeverShareAFile)
{
    const std::string long_name = std::string(300, 'n') + ".jpg";
    // The name sent, and the local names it may get (the second of two
    // names that differ only in case gets the next free name).
    const std::vector<std::pair<std::string, std::set<std::string>>> sent = {
        {".bash_login", {"_bash_login"}},
        {"trash", {"_trash", "_trash-1"}},
        {"Trash", {"_Trash", "_Trash-1"}},
        {"bell\x07tab\t.jpg", {"bell_tab_.jpg"}},
        {"invoice\u202egpj.jar", {"invoice_gpj.jar"}},
        {"line\nbreak\u2066.jpg", {"line_break_.jpg"}},
        {long_name, {std::string(251, 'n') + ".jpg"}},
        {"Photo.jpg", {"Photo.jpg", "Photo-1.jpg"}},
        {"photo.jpg", {"photo.jpg", "photo-1.jpg"}},
    };
    std::map<std::int64_t, std::set<std::string>> expected;
    for (const auto& [name, local] : sent) {
        auto id = wp.add_media({.filename = name, .relative_path = "2026/03/" + name, .bytes = "bytes of " + name});
        expected[id] = local;
    }
    refresh();
    auto downloaded = download_pending(*state, site.id);
    ASSERT_TRUE(downloaded) << downloaded.error().message;

    std::set<std::string> folded;
    for (const auto& [id, local] : expected) {
        const auto item = *item_of(id);
        const std::string name = fs::path(*item.local_path).filename().string();
        EXPECT_EQ(fs::path(*item.local_path).parent_path(), root) << item.filename;
        EXPECT_TRUE(local.contains(name)) << item.filename << " became " << name;
        EXPECT_TRUE(folded.insert(ascii_lower(name)).second) << name << " shares a file on a drive that ignores case";
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
        EXPECT_EQ(read_file(*item.local_path), "bytes of " + item.filename);
    }
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_TRUE(name == "Trash" || ascii_lower(name) != "trash") << name;
    }

    // The next scan and refresh keep every item where it is, and the scan's
    // trash mirror is a folder of its own.
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    EXPECT_TRUE(fs::is_directory(root / "Trash"));
    EXPECT_TRUE(fs::is_empty(root / "Trash"));
    refresh();
    EXPECT_EQ(items().size(), sent.size());
    for (const auto& item : items())
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
}

// A listing with an entry that is not an attachment record, and an
// attachment whose local copy cannot be read: both are reported once and
// skipped, the rest of the library is taken in, and nothing unlisted is
// taken for deleted while an entry without a readable id is listed.
TEST_F(HostileSiteTest, ABadEntryIsReportedOnceAndTheRestIsTakenIn)
{
    wp.add_media({.filename = "good.jpg", .bytes = "good"});
    auto stuck = wp.add_media({.filename = "stuck.jpg", .bytes = "stuck"});
    auto gone = wp.add_media({.filename = "gone.jpg", .bytes = "gone"});
    refresh();
    // A folder where the copy should be: the merge cannot hash it.
    fs::create_directories(*item_of(stuck)->local_path);
    wp.remove_media(gone);
    auto late = wp.add_media({.filename = "late.jpg", .bytes = "late"});

    httplib::Client client("127.0.0.1", wp.port());
    client.set_basic_auth("editor", FakePluginServer::Options{}.password);
    auto listing = client.Get(FakePluginServer::api("/media") + "?page=1&per_page=100&status=active");
    ASSERT_TRUE(listing && listing->status == 200);
    auto page = nlohmann::json::parse(listing->body);
    page["items"].insert(page["items"].begin() + 1, nlohmann::json{{"id", "seven"}, {"filename", "x.jpg"}});
    for (int round = 0; round < 2; ++round) {
        wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, page.dump()), 1);
        auto before = events();
        auto listed = refresh_remote_media(*state, site.id);
        ASSERT_TRUE(listed) << listed.error().message;
        EXPECT_TRUE(item_of(late));
        EXPECT_TRUE(item_named("good.jpg"));
        EXPECT_TRUE(item_of(gone)) << "an unreadable entry might have been this attachment";
        EXPECT_EQ(item_of(stuck)->sync_status, SyncStatus::pending_download);
        auto added = events_since(before);
        if (round == 0) {
            EXPECT_THAT(added, Contains("remote_media_added: Found new WordPress media late.jpg"));
            EXPECT_THAT(added, Contains("remote_media_added: WordPress listed an attachment that could not be read: "
                                        "items[1]: field `id`: expected a signed 64-bit integer"));
            EXPECT_THAT(added, Contains(HasSubstr("remote_media_added: Could not take in stuck.jpg from WordPress: ")));
            EXPECT_EQ(added.size(), 3u);
        } else {
            EXPECT_THAT(added, IsEmpty()) << "reported again";
        }
    }

    // Clean listings: the vanished attachment is handled again, once two
    // of them agree that it is gone.
    refresh();
    EXPECT_TRUE(item_of(gone));
    refresh();
    EXPECT_FALSE(item_of(gone));
}

// A site names any address it likes for its thumbnails and files, and its
// name may stand for a public and a local address at once. The program
// fetches files through the plugin and never a thumbnail (the page shows
// that), and a site whose name has a public address reaches nothing on this
// computer: not through the plugin, not by a file's own address. (Only
// loopback exists here: the public address is only ever in the resolver's
// answer.)
TEST_F(HostileSiteTest, AddressesOnThisComputerAreNoPlaceForAPublicSite)
{
    FakePluginServer service; // stands for a service of this computer
    const auto id = wp.add_media({.filename = "photo.jpg", .bytes = "pixels"});
    httplib::Client client("127.0.0.1", wp.port());
    client.set_basic_auth("editor", FakePluginServer::Options{}.password);
    auto listing = client.Get(FakePluginServer::api("/media") + "?page=1&per_page=100&status=active");
    ASSERT_TRUE(listing && listing->status == 200);
    auto page = nlohmann::json::parse(listing->body);
    const std::string thumbnail = "http://127.0.0.1:" + std::to_string(service.port()) + "/admin/thumb.jpg";
    page["items"][0]["thumbnail_url"] = thumbnail;
    page["items"][0]["url"] = service.file_url("photo.jpg");
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, page.dump()), 1);
    refresh();
    EXPECT_EQ(item_of(id)->thumbnail_url, thumbnail);
    ASSERT_TRUE(download_pending(*state, site.id));
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    EXPECT_TRUE(service.requests().empty());

    const Resolver public_and_local = [](const std::string&) -> Result<std::vector<IpAddress>> {
        return std::vector<IpAddress>{*IpAddress::parse("93.184.216.34"), IpAddress::v4(127, 0, 0, 1)};
    };
    const std::string named_site = "http://localhost:" + std::to_string(wp.port());
    wp.clear_requests();
    const auto status = PluginClient(state->http(), public_and_local).get_status(named_site);
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().message, HasSubstr("Refused to fetch from "));
    EXPECT_TRUE(wp.requests().empty());
    const auto fetched = download_by_url(*state, FetchRule::for_site(named_site, public_and_local),
                                         service.file_url("photo.jpg"), root / "fetched.jpg", std::nullopt);
    ASSERT_FALSE(fetched.has_value());
    EXPECT_EQ(fetched.error().message, "Refused to fetch from 127.0.0.1: it is an address of this computer or a "
                                       "local network, and the site is not.");
    EXPECT_FALSE(on_disk(root / "fetched.jpg"));
    EXPECT_TRUE(service.requests().empty());
}

// Removing a site and connecting it again with the same folder (the way to
// change its password) adopts every file whose bytes are proven to be its
// attachment's: no second local copy, no second attachment, also after a
// second reconnection.
TEST_F(HostileSiteTest, ReconnectingTheSameFolderAdoptsItsFiles)
{
    for (int i = 0; i < 5; ++i)
        wp.add_media({.filename = "photo" + std::to_string(i) + ".jpg", .bytes = "pixels " + std::to_string(i)});
    refresh();
    ASSERT_TRUE(download_pending(*state, site.id));
    const auto synced = files();
    ASSERT_EQ(synced.size(), 5u);

    std::string site_id = site.id;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(remove_site(*state, site_id));
        auto again = connect_site(*state, {wp.url(), "editor", FakePluginServer::Options{}.password,
                                           path_text(root)});
        ASSERT_TRUE(again) << again.error().message;
        site_id = again->id;
        refresh(site_id);
        ASSERT_TRUE(scan_local_folder(*state, site_id));
        auto pushed = upload_pending(*state, site_id);
        ASSERT_TRUE(pushed) << pushed.error().message;
        ASSERT_TRUE(download_pending(*state, site_id));

        EXPECT_EQ(wp.all_media().size(), 5u) << "round " << round;
        EXPECT_EQ(files(), synced) << "round " << round;
        auto store = state->store.lock();
        auto list = *(*store)->list_items(site_id);
        EXPECT_EQ(list.size(), 5u);
        for (const auto& item : list) {
            EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
            EXPECT_TRUE(item.wp_attachment_id) << item.filename;
        }
    }
}

} // namespace
} // namespace orbisle::testing
