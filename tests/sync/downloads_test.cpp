/*
 * Checks how an attachment's bytes reach the sync folder: from the plugin's file route first, then
 * from the public URL, and into place only after checks on hash, size, local edits and the stored
 * row. Most tests get an item from pending(), inject faults into the fake server, and run
 * download_item for one item or download_pending for the whole site. They then judge the result by
 * the file on disk, the stored row, leftover unfinished downloads and the requests the server
 * logged.
 */
#include "sync/downloads.hpp"

#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

namespace orbisle::testing {
namespace {

using ::testing::IsEmpty;

TEST(CacheBustedUrl, AppendsTheTokenWithTheRightSeparator)
{
    struct Case {
        std::string_view url;
        std::optional<std::string> token;
        std::optional<std::string> expected;
    };
    // A URL without a query gets "?", one that already has a query gets "&". With no token the
    // value is the word "replace", and an empty or blank URL gives no URL at all.
    const Case cases[] = {
        {"https://x/a.jpg", "sha256:ab", "https://x/a.jpg?orbisle_v=sha256:ab"},
        {"https://x/a.jpg?size=2", "sha256:ab", "https://x/a.jpg?size=2&orbisle_v=sha256:ab"},
        {"https://x/a.jpg", std::nullopt, "https://x/a.jpg?orbisle_v=replace"},
        {"   ", "t", std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(cache_busted_url(test.url, test.token), test.expected) << test.url;
}

// Adds to the site fixture what the download tests share: a new attachment that is refreshed but
// not yet downloaded, and the two server paths its bytes can come from, used both to inject
// answers and to check requests.
class DownloadTest : public SiteTest {
protected:
    // Refreshes and returns the item of a new attachment.
    MediaItem pending(FakeMedia media)
    {
        auto id = wp.add_media(std::move(media));
        auto refreshed = refresh_remote_media(*state, site.id);
        EXPECT_TRUE(refreshed) << refreshed.error().message;
        // Drops the refresh's own requests from the log, so that a test counts only those its
        // download makes.
        wp.clear_requests();
        return *item_of(id);
    }

    // Both path helpers dereference optional fields, so they need an item that is linked to an
    // attachment and has a remote path.
    std::string file_path(const MediaItem& item) { return FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + "/file"); }
    std::string public_path(const MediaItem& item) { return "/wp-content/uploads/" + *item.remote_path; }
};

TEST_F(DownloadTest, PluginDownloadMarksTheItemSyncedWithoutAnActivityEntry)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    auto result = download_media(*state, site.id, item.id);
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    EXPECT_EQ(result->sync_status, SyncStatus::synced);
    EXPECT_EQ(result->local_hash, hash_bytes("pixels"));
    EXPECT_EQ(result->file_hash, hash_bytes("pixels"));
    EXPECT_TRUE(result->last_synced_at && result->local_modified_at);
    // The returned item must equal the stored row, so a caller can use it without reading the
    // store again.
    EXPECT_EQ(*item_of(*item.wp_attachment_id), *result);
    EXPECT_THAT(events(), IsEmpty());
    // One request means the plugin's answer was enough and the public URL was not touched.
    ASSERT_EQ(wp.requests().size(), 1u);
    EXPECT_EQ(wp.requests()[0].path, file_path(item));
}

TEST_F(DownloadTest, PluginFailureFallsBackToTheCacheBustedPublicUrl)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // Fails only the plugin route; the public URL still serves the real bytes.
    wp.inject("GET", file_path(item), Injection::respond(404, "{}"));
    auto result = download_item(*state, item);
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    auto requests = wp.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, public_path(item));
    // The token is the reported hash, so the URL changes whenever the content does and a cache
    // cannot answer with an older file.
    EXPECT_EQ(requests[1].param("orbisle_v"), hash_bytes("pixels"));
    // The public URL is fetched without the Authorization header, so the site's credentials are
    // not sent there.
    EXPECT_FALSE(requests[1].header("Authorization"));
}

TEST_F(DownloadTest, FailuresLeaveTheOldFileAndTheItemAsTheyWere)
{
    // Each case varies only the public URL's answer. The plugin route fails the same way in both,
    // so the expected message is that of the second, last route.
    struct Case {
        const char* name;
        Injection public_answer;
        std::string message;
    };
    const Case cases[] = {
        {"public URL 500", Injection::respond(500, "oops"), "Download failed with HTTP 500 Internal Server Error"},
        {"wrong bytes", Injection::respond(200, "not the pixels"),
         "Downloaded file did not match the reported WordPress hash."},
    };
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // The user's copy matches what the store knows, so only the fault stops it.
    write_file(root / "photo.jpg", "old pixels");
    item.local_hash = hash_bytes("old pixels");
    save(item);
    for (const auto& test : cases) {
        // Removes the answers of the previous case before new ones are set for the same paths.
        wp.clear_injections();
        // The plugin route fails too, also by sending wrong bytes.
        wp.inject("GET", file_path(item), Injection::respond(200, "also wrong"));
        wp.inject("GET", public_path(item), test.public_answer);
        auto result = download_item(*state, item);
        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error().message, test.message) << test.name;
        EXPECT_EQ(read_file(root / "photo.jpg"), "old pixels") << test.name;
        EXPECT_THAT(hidden_files(root), IsEmpty()) << test.name;
        // The whole row is compared, so a failed download may not change even a timestamp or the
        // status.
        EXPECT_EQ(*item_of(*item.wp_attachment_id), item) << test.name;
    }
}

TEST_F(DownloadTest, NeverOverwritesAnEditTheScanHasNotSeen)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "new pixels"});
    // This first download records the hash of "new pixels" as local_hash. The write that follows
    // changes the file behind the store's back, so disk and row disagree when the second download
    // starts.
    auto first = download_item(*state, item);
    ASSERT_TRUE(first) << first.error().message;
    write_file(root / "photo.jpg", "edited by the user");
    wp.clear_requests();

    auto result = download_item(*state, *first);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "photo.jpg changed on disk since the last scan; the download was not applied.");
    EXPECT_EQ(read_file(root / "photo.jpg"), "edited by the user");
    EXPECT_THAT(hidden_files(root), IsEmpty());
    // Refused once, with no second try by the public URL.
    EXPECT_EQ(wp.requests().size(), 1u);
}

// An automatic download replaces only the version both sides last agreed
// on or the site's own. An edit the scan saw but that was never sent, whose
// file was away for a moment while the refresh looked, stays, the item shows
// it, and the run goes on with the others. The user's own Download is still
// the way to discard it.
TEST_F(DownloadTest, PendingKeepsAnUnsyncedEditThatWasAwayDuringTheRefresh)
{
    // Both files are first brought to synced, so that a1 is the version both sides agreed on and
    // "my edit" is a change made after it.
    const auto edited = wp.add_media({.filename = "a.jpg", .bytes = "a1"});
    const auto other = wp.add_media({.filename = "b.jpg", .bytes = "b1"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    write_file(root / "a.jpg", "my edit");
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    ASSERT_EQ(item_of(edited)->sync_status, SyncStatus::pending_replace);

    // The file is moved outside the sync folder only while the refresh runs, then put back before
    // the download. The refresh therefore finds no local copy, although the edit still exists.
    fs::rename(root / "a.jpg", dir / "away.jpg");
    // Gives b.jpg new content on the site, so the run has a real download to finish besides the
    // one it must skip.
    wp.set_media_bytes(other, "b2");
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    fs::rename(dir / "away.jpg", root / "a.jpg");
    auto result = download_pending(*state, site.id);
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_EQ(read_file(root / "a.jpg"), "my edit");
    const auto kept = *item_of(edited);
    // The item goes back to pending_replace with the hash of the edit, so the change can still be
    // sent later.
    EXPECT_EQ(kept.sync_status, SyncStatus::pending_replace);
    EXPECT_EQ(kept.local_hash, hash_bytes("my edit"));
    EXPECT_EQ(read_file(root / "b.jpg"), "b2");
    EXPECT_EQ(item_of(other)->sync_status, SyncStatus::synced);
    EXPECT_THAT(hidden_files(root), IsEmpty());

    // Asking for this one item by its id overwrites the edit that download_pending kept, and the
    // site's a1 is back.
    auto discarded = download_media(*state, site.id, kept.id);
    ASSERT_TRUE(discarded) << discarded.error().message;
    EXPECT_EQ(read_file(root / "a.jpg"), "a1");
}

TEST_F(DownloadTest, UntrackedFileAtTheTargetIsNotOverwrittenEither)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // The row was made when no file was there, so nothing in it vouches for these bytes and the
    // download has to stop.
    write_file(root / "photo.jpg", "appeared since the refresh");
    auto result = download_item(*state, item);
    ASSERT_FALSE(result);
    EXPECT_EQ(read_file(root / "photo.jpg"), "appeared since the refresh");
}

// A file the user saves at the path reserved for an attachment not yet
// downloaded is the user's, even when the plugin reports no hash to tell
// them apart: later refreshes do not take it for the attachment's synced
// copy, and the download does not overwrite it.
TEST_F(DownloadTest, AFileAtTheReservedPathIsNotOverwrittenByTheDownload)
{
    // Without a reported hash, neither the refresh nor the download can compare the user's file
    // with the attachment's content.
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "from WordPress", .report_hash = false});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);

    write_file(root / "photo.jpg", "the user's own photo");
    (void)refresh_remote_media(*state, site.id);
    (void)refresh_remote_media(*state, site.id);
    (void)download_pending(*state, site.id);

    // The user's file may end up under another name, so the folder is searched for its bytes and
    // not for its path.
    bool kept = false;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && read_file(entry.path()) == "the user's own photo")
            kept = true;
    EXPECT_TRUE(kept);
}

TEST_F(DownloadTest, WithoutRemoteHashNothingIsVerifiedAndFoldersAreCreated)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels", .report_hash = false});
    // Points the item at two folders that do not exist yet; the download has to create both before
    // it can put the file in place.
    item.local_path = path_text(root / "deep" / "er" / "photo.jpg");
    save(item);
    auto result = download_item(*state, item);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read_file(root / "deep" / "er" / "photo.jpg"), "pixels");
    // With no reported hash, file_hash and local_hash are both taken from the bytes that arrived,
    // while remote_hash stays empty: the download does not pass its own result off as the site's
    // report.
    EXPECT_EQ(result->file_hash, hash_bytes("pixels"));
    EXPECT_EQ(result->local_hash, hash_bytes("pixels"));
    EXPECT_FALSE(result->remote_hash);
}

TEST_F(DownloadTest, MissingUrlOrPathFailsBeforeAnyRequest)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // This item lacks both fields and gets the URL's message, which shows that the URL is checked
    // before the path.
    auto no_url = item;
    no_url.remote_url.reset();
    no_url.local_path.reset();
    EXPECT_EQ(download_item(*state, no_url).error().message, "This item has no remote URL.");
    auto no_path = item;
    no_path.local_path.reset();
    EXPECT_EQ(download_item(*state, no_path).error().message, "This item has no local file path.");
    EXPECT_THAT(wp.requests(), IsEmpty());
    // An unknown id fails at the store lookup, and the store's own message comes through
    // unchanged.
    EXPECT_EQ(download_media(*state, site.id, "no-such-item").error().message, "Query returned no rows");
}

TEST_F(DownloadTest, PendingStopsAtTheFirstFailure)
{
    auto a = pending({.filename = "a.jpg", .bytes = "a"});
    auto b = pending({.filename = "b.jpg", .bytes = "b"});
    auto c = pending({.filename = "c.jpg", .bytes = "c"});
    auto ignored = pending({.filename = "d.jpg", .bytes = "d"});
    ignored.sync_status = SyncStatus::ignored;
    // Keeps the status the item had before it was ignored. The run must go by sync_status and
    // leave this item alone, although pending_download is still noted here.
    ignored.ignored_status = SyncStatus::pending_download;
    save(ignored);
    // Both routes have to fail for b, or the public URL would rescue it. The 404 of the second
    // route is the error reported, not the plugin's 500.
    wp.inject("GET", file_path(b), Injection::respond(500, "no"));
    wp.inject("GET", public_path(b), Injection::respond(404, "no"));

    auto result = download_pending(*state, site.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Download failed with HTTP 404 Not Found");
    EXPECT_EQ(item_of(*a.wp_attachment_id)->sync_status, SyncStatus::synced);
    EXPECT_EQ(item_of(*b.wp_attachment_id)->sync_status, SyncStatus::pending_download);
    // c has working routes but comes after b, so it keeps its status and waits for the next run.
    EXPECT_EQ(item_of(*c.wp_attachment_id)->sync_status, SyncStatus::pending_download);
    EXPECT_FALSE(fs::exists(root / "c.jpg"));
    EXPECT_THAT(hidden_files(root), IsEmpty());

    wp.clear_injections();
    auto all = download_pending(*state, site.id);
    ASSERT_TRUE(all) << all.error().message;
    // The answer lists all items of the site, not just those downloaded: a was synced before, b
    // and c are new, and d is still ignored.
    EXPECT_EQ(all->size(), 4u);
    EXPECT_EQ(item_of(*ignored.wp_attachment_id)->sync_status, SyncStatus::ignored);
    EXPECT_FALSE(fs::exists(root / "d.jpg"));
}

// Files are fetched several at a time and well ahead of the one being put
// in place; what lands on disk and in the store is still exactly what a
// one-by-one run in list order gives.
TEST_F(DownloadTest, ALongListIsPutInPlaceInOrderUpToItsFirstFailure)
{
    constexpr int count = 40;
    // Far enough into the list that files have been put in place before the failure and others are
    // still waiting behind it.
    constexpr int failing = 25;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < count; ++i) {
        char name[16];
        // The two-digit number keeps the order of the names the same as the order of creation,
        // f-00.jpg to f-39.jpg.
        std::snprintf(name, sizeof name, "f-%02d.jpg", i);
        ids.push_back(wp.add_media({.filename = name, .bytes = "bytes of " + std::string(name)}));
    }
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    const auto broken = *item_of(ids[failing]);
    // The plugin route fails openly, the public URL by wrong content, so the run ends with the
    // hash message.
    wp.inject("GET", file_path(broken), Injection::respond(500, "no"));
    wp.inject("GET", public_path(broken), Injection::respond(200, "not these bytes"));

    auto result = download_pending(*state, site.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Downloaded file did not match the reported WordPress hash.");
    for (int i = 0; i < count; ++i) {
        const auto item = *item_of(ids[static_cast<std::size_t>(i)]);
        // Items 0 to 24 are synced and on disk; 25 to 39 are neither, even those whose bytes may
        // already have been fetched ahead.
        EXPECT_EQ(item.sync_status, i < failing ? SyncStatus::synced : SyncStatus::pending_download)
            << item.filename;
        EXPECT_EQ(fs::exists(root / item.filename), i < failing) << item.filename;
    }
    EXPECT_THAT(hidden_files(root), IsEmpty());

    wp.clear_injections();
    auto all = download_pending(*state, site.id);
    ASSERT_TRUE(all) << all.error().message;
    // The second run fetches the remaining 15 items, and its answer again lists all 40.
    ASSERT_EQ(all->size(), static_cast<std::size_t>(count));
    for (const auto& item : *all) {
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
        EXPECT_EQ(read_file(root / item.filename), "bytes of " + item.filename);
        EXPECT_EQ(item.local_hash, hash_bytes("bytes of " + item.filename));
    }
    EXPECT_THAT(hidden_files(root), IsEmpty());
}

// Closing the window cancels the transfers: the run ends at the item in
// flight, what was put in place before it is saved, nothing after it lands.
TEST_F(DownloadTest, CancellingEndsARunAtTheTransferInFlight)
{
    auto a = pending({.filename = "a.jpg", .bytes = "a"});
    auto b = pending({.filename = "b.jpg", .bytes = "b"});
    auto c = pending({.filename = "c.jpg", .bytes = "c"});
    // Holds b's transfer open without an end, so the run is certain to be waiting on it when the
    // cancel comes.
    wp.inject("GET", file_path(b), Injection::stall());

    std::optional<Result<std::vector<MediaItem>>> result;
    // download_pending blocks on the stalled transfer, so it needs its own thread; result is read
    // only after join.
    std::thread run([&] { result = download_pending(*state, site.id); });
    auto b_requested = [&] {
        const auto requests = wp.requests();
        return std::ranges::any_of(requests, [&](const auto& r) { return r.path == file_path(b); });
    };
    // Waits for both conditions, because files are fetched ahead: b may be requested before a is
    // in place. Cancelling in between could stop the run before a is saved.
    while (!b_requested() || item_of(*a.wp_attachment_id)->sync_status != SyncStatus::synced)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state->http().cancel_transfers();
    run.join();

    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().message, "The transfer was cancelled.");
    EXPECT_EQ(read_file(root / "a.jpg"), "a");
    EXPECT_EQ(item_of(*b.wp_attachment_id)->sync_status, SyncStatus::pending_download);
    EXPECT_EQ(item_of(*c.wp_attachment_id)->sync_status, SyncStatus::pending_download);
    EXPECT_FALSE(fs::exists(root / "b.jpg"));
    // c may have been fetched while b stalled, but it comes after b and so must not be put in
    // place.
    EXPECT_FALSE(fs::exists(root / "c.jpg"));
    EXPECT_THAT(hidden_files(root), IsEmpty());
}

// The test site lives on loopback, so its own rule lets its file URLs
// through; the rule of a public site refuses the same URL before any request.
TEST_F(DownloadTest, APublicSitesFileUrlNeverReachesThisComputer)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    write_file(root / "photo.jpg", "mine");
    auto refused = download_by_url(*state, FetchRule{}, *item.remote_url, root / "photo.jpg", item.remote_hash);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Refused to fetch from 127.0.0.1: it is an address of this computer or a "
                                       "local network, and the site is not.");
    // The refusal comes before any connection is made: the server has logged nothing.
    EXPECT_TRUE(wp.requests().empty());
    EXPECT_EQ(read_file(root / "photo.jpg"), "mine");
    EXPECT_THAT(hidden_files(root), IsEmpty());

    // The same URL passes under the rule made from the site's own loopback address. "mine" is
    // replaced without complaint, since this function gets no item and so has no recorded hash to
    // protect a local edit with.
    ASSERT_TRUE(download_by_url(*state, FetchRule::for_site(site.url), *item.remote_url, root / "photo.jpg",
                                item.remote_hash));
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
}

TEST_F(DownloadTest, AFileFarLargerThanReportedIsStoppedOnBothRoutes)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // The limit rests on this reported size, the length of "pixels".
    ASSERT_EQ(item.filesize, 6u);
    // The body never ends, so only the size limit can finish the download; 64 KiB pieces go past
    // six bytes at once.
    wp.inject("GET", file_path(item), Injection::endless(std::string(65536, 'x')));
    wp.inject("GET", public_path(item), Injection::endless(std::string(65536, 'x')));
    auto result = download_item(*state, item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "The file is larger than the 6 bytes WordPress reported; the download was stopped.");
    // Too large a file on the plugin route counts as a failure like any other, so the public URL
    // is tried too, and stopped in the same way.
    EXPECT_EQ(wp.requests().size(), 2u);
    EXPECT_FALSE(fs::exists(root / "photo.jpg"));
    EXPECT_THAT(hidden_files(root), IsEmpty());
}

// Without a hash nothing can tell the public file from anything else the
// site might name: it is written where no file is, never over one.
TEST_F(DownloadTest, UncheckableBytesFromThePublicUrlNeverReplaceAFile)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels", .report_hash = false});
    wp.inject("GET", file_path(item), Injection::respond(404, "{}"));
    write_file(root / "photo.jpg", "old pixels");
    // Makes the stored hash match the file, so the refusal below is due to the missing remote hash
    // and not to a local change.
    item.local_hash = hash_bytes("old pixels");
    save(item);

    auto refused = download_item(*state, item);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "WordPress reports no hash for photo.jpg, so the file from its public URL "
                                       "cannot be checked and does not replace the local file.");
    EXPECT_EQ(read_file(root / "photo.jpg"), "old pixels");
    EXPECT_THAT(hidden_files(root), IsEmpty());
    EXPECT_EQ(*item_of(*item.wp_attachment_id), item);

    // With no file at the target there is nothing to lose, and the same unchecked bytes are now
    // accepted.
    fs::remove(root / "photo.jpg");
    auto written = download_item(*state, item);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    EXPECT_EQ(wp.requests().back().path, public_path(item));
}

// The public URL may send the download elsewhere (here another loopback
// port, which the rule of a site on loopback allows): what arrives is still
// checked against the reported hash before it replaces anything.
TEST_F(DownloadTest, ARedirectedPublicFileIsCheckedLikeAnyOther)
{
    // A second server on its own port stands for the other host. It offers one file with the wrong
    // content and one with the right content.
    FakePluginServer elsewhere;
    elsewhere.add_media({.filename = "wrong.jpg", .relative_path = "x/wrong.jpg", .bytes = "not the pixels"});
    elsewhere.add_media({.filename = "right.jpg", .relative_path = "x/right.jpg", .bytes = "pixels"});
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    write_file(root / "photo.jpg", "old pixels");
    item.local_hash = hash_bytes("old pixels");
    save(item);
    // Closes the plugin route for the whole test, so both downloads have to go through the public
    // URL and its redirect.
    wp.inject("GET", file_path(item), Injection::respond(404, "{}"));

    wp.inject("GET", public_path(item),
              Injection::respond(302, "", {{"Location", elsewhere.file_url("x/wrong.jpg")}}), 1);
    auto refused = download_item(*state, item);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Downloaded file did not match the reported WordPress hash.");
    EXPECT_EQ(read_file(root / "photo.jpg"), "old pixels");

    // Now the redirect leads to bytes that match the reported hash, and the old file may be
    // replaced.
    wp.inject("GET", public_path(item),
              Injection::respond(302, "", {{"Location", elsewhere.file_url("x/right.jpg")}}), 1);
    auto fetched = download_item(*state, item);
    ASSERT_TRUE(fetched) << fetched.error().message;
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    // One request for each redirect shows that the first refusal came from the fetched content,
    // not from a refusal to follow.
    EXPECT_EQ(elsewhere.requests().size(), 2u);
}

// A download writes and saves what it made of the row it read before the
// transfer only when no other command changed or deleted that row meanwhile.
TEST_F(DownloadTest, ARowChangedOrDeletedDuringTheTransferIsNotOverwritten)
{
    auto item = pending({.filename = "photo.jpg", .bytes = "pixels"});
    // Saves a newer version of the row while item keeps the old one. Passing item to the download
    // then has the same effect as a row changed by another command during the transfer.
    auto changed = item;
    changed.sync_status = SyncStatus::ignored;
    changed.ignored_status = SyncStatus::pending_download;
    save(changed);
    auto stale = download_item(*state, item);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().message, "photo.jpg changed while this command ran; nothing was saved.");
    // The newer row, with its ignored status, survives; the download did not write its own version
    // over it.
    EXPECT_EQ(*item_of(*item.wp_attachment_id), changed);

    {
        // The lock is held only inside this block, so the store is free again when download_item
        // needs it.
        auto store = state->store.lock();
        ASSERT_TRUE((*store)->delete_item(site.id, item.id));
    }
    // Starts the second half with no file at the target, so the final check speaks for this
    // download alone.
    fs::remove(root / "photo.jpg");
    auto gone = download_item(*state, item);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message, "photo.jpg was removed while this command ran; nothing was saved.");
    // The deleted row must not come back, which a plain save of the finished item would bring
    // about.
    EXPECT_FALSE(item_of(*item.wp_attachment_id));
    EXPECT_FALSE(fs::exists(root / "photo.jpg"));
    EXPECT_THAT(hidden_files(root), IsEmpty());
}

} // namespace
} // namespace orbisle::testing
