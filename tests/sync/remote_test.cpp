#include "sync/remote.hpp"

#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/replace.hpp"
#include "sync/uploads.hpp"
#include "failing_page_proxy.hpp"
#include "support/file_access.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

namespace orbisle::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RefreshTest : public SiteTest {
protected:
    std::vector<MediaItem> refresh()
    {
        auto result = refresh_remote_media(*state, site.id);
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : std::vector<MediaItem>{};
    }

    // Moves an attachment into or out of the WordPress trash.
    void set_remote_status(std::int64_t id, std::string status)
    {
        auto media = *wp.media(id);
        media.status = std::move(status);
        wp.add_media(media);
    }

    void download(std::int64_t id)
    {
        auto result = download_item(*state, *item_of(id));
        ASSERT_TRUE(result) << result.error().message;
    }

    // Attachments p0.jpg ... p<count - 1>.jpg in WordPress, each file holding
    // its number; their ids in that order.
    std::vector<std::int64_t> add_numbered(int count)
    {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i)
            ids.push_back(wp.add_media({.filename = "p" + std::to_string(i) + ".jpg", .bytes = std::to_string(i)}));
        return ids;
    }

    // An attachment counts as deleted only once two complete listings in a
    // row went without it.
    void refresh_twice()
    {
        refresh();
        refresh();
    }
};

TEST_F(RefreshTest, FirstRefreshAddsSilentlyAndFlattensFoldersThenReportsNewMedia)
{
    auto photo = wp.add_media({.filename = "photo.jpg", .relative_path = "/2024/05/photo.jpg", .bytes = "one"});
    auto listed = refresh();

    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].wp_attachment_id, photo);
    EXPECT_EQ(listed[0].local_path, path_text(root / "photo.jpg"));
    EXPECT_EQ(listed[0].remote_path, "/2024/05/photo.jpg");
    EXPECT_EQ(listed[0].sync_status, SyncStatus::pending_download);
    EXPECT_EQ(listed[0].remote_hash, hash_bytes("one"));
    EXPECT_FALSE(listed[0].conflict_state);
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(fs::exists(root / "2024"));

    wp.add_media({.filename = "new.jpg", .bytes = "two"});
    refresh();
    EXPECT_THAT(events(), ElementsAre("remote_media_added: Found new WordPress media new.jpg"));
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(RefreshTest, SameNamesAndUntrackedFilesGetNumberedPaths)
{
    write_file(root / "photo.jpg", "the user's own file");
    auto first = wp.add_media({.filename = "photo.jpg", .relative_path = "2024/photo.jpg", .bytes = "a"});
    auto second = wp.add_media({.filename = "photo.jpg", .relative_path = "2025/photo.jpg", .bytes = "b"});
    refresh();

    EXPECT_EQ(item_of(first)->local_path, path_text(root / "photo-1.jpg"));
    EXPECT_EQ(item_of(second)->local_path, path_text(root / "photo-2.jpg"));
    EXPECT_EQ(read_file(root / "photo.jpg"), "the user's own file");
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(RefreshTest, EqualContentIsSyncedAndRenamedAttachmentKeepsItsLocalCopy)
{
    auto kept = wp.add_media({.filename = "photo.jpg", .bytes = "same"});
    auto fresh = wp.add_media({.filename = "other.jpg", .bytes = "other"});
    refresh();
    download(kept);
    refresh();
    EXPECT_EQ(item_of(kept)->sync_status, SyncStatus::synced);

    for (auto [id, name] : {std::pair{kept, "picture.jpg"}, std::pair{fresh, "renamed.jpg"}}) {
        auto media = *wp.media(id);
        media.filename = name;
        media.relative_path = std::string("2024/06/") + name;
        wp.add_media(media);
    }
    refresh();

    auto item = *item_of(kept);
    EXPECT_EQ(item.local_path, path_text(root / "photo.jpg"));
    EXPECT_EQ(item.filename, "picture.jpg");
    EXPECT_EQ(item.remote_path, "2024/06/picture.jpg");
    EXPECT_EQ(item.sync_status, SyncStatus::synced);
    // Never downloaded: it simply takes the new name.
    EXPECT_EQ(item_of(fresh)->local_path, path_text(root / "renamed.jpg"));
}

TEST_F(RefreshTest, TrashAndRestoreMoveTheCopyThroughTheTrashMirror)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "pixels"});
    refresh();
    download(id);

    set_remote_status(id, "trash");
    refresh();
    auto trashed = *item_of(id);
    EXPECT_EQ(trashed.sync_status, SyncStatus::trashed);
    EXPECT_EQ(trashed.local_path, path_text(root / "Trash" / "photo.jpg"));
    EXPECT_TRUE(trashed.last_synced_at);
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
    EXPECT_FALSE(fs::exists(root / "photo.jpg"));
    EXPECT_THAT(events(), ElementsAre("remote_trashed_detected: photo.jpg was moved to WordPress Trash"));

    auto before = events();
    set_remote_status(id, "inherit");
    refresh();
    auto restored = *item_of(id);
    EXPECT_EQ(restored.sync_status, SyncStatus::synced);
    EXPECT_EQ(restored.local_path, path_text(root / "photo.jpg"));
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    EXPECT_FALSE(fs::exists(root / "Trash" / "photo.jpg"));

    EXPECT_THAT(events_since(before),
                ElementsAre("remote_restored_detected: photo.jpg was restored from WordPress Trash"));
}

TEST_F(RefreshTest, AcceptedDifferenceEndsWhenTheAttachmentIsTrashed)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "pixels"});
    refresh();
    auto item = *item_of(id);
    item.sync_status = SyncStatus::ignored;
    item.ignored_status = SyncStatus::pending_download;
    item.ignored_remote_hash = item.remote_hash;
    item.ignored_at = now_timestamp();
    save(item);
    refresh();
    EXPECT_EQ(item_of(id)->sync_status, SyncStatus::ignored);

    set_remote_status(id, "trash");
    refresh();
    auto trashed = *item_of(id);
    EXPECT_EQ(trashed.sync_status, SyncStatus::trashed);
    EXPECT_FALSE(trashed.ignored_status || trashed.ignored_remote_hash || trashed.ignored_at);
}

struct VanishedCase {
    std::string_view behavior;
    bool copy_kept;
    std::optional<SyncStatus> status; // of the item with a local copy; none when deleted
    std::string message;

    friend void PrintTo(const VanishedCase& test, std::ostream* out) { *out << test.behavior; }
};

class VanishedTest : public RefreshTest, public ::testing::WithParamInterface<VanishedCase> {};

TEST_P(VanishedTest, AttachmentsInNeitherListFollowTheRemoteDeleteBehavior)
{
    const auto& test = GetParam();
    set_remote_delete_behavior(test.behavior);
    auto never = wp.add_media({.filename = "never.jpg", .bytes = "n"});
    auto mirrored = wp.add_media({.filename = "mirrored.jpg", .bytes = "m"});
    auto kept = wp.add_media({.filename = "kept.jpg", .bytes = "k"});
    auto stays = wp.add_media({.filename = "stays.jpg", .bytes = "s"});
    refresh();
    download(mirrored);
    download(kept);
    set_remote_status(mirrored, "trash");
    refresh();
    ASSERT_TRUE(fs::exists(root / "Trash" / "mirrored.jpg"));
    for (auto id : {never, mirrored, kept})
        wp.remove_media(id);
    auto before = events();
    const auto listed = items();
    refresh();
    // One listing without them could be a listing that changed under it.
    EXPECT_EQ(items(), listed);
    refresh();

    EXPECT_FALSE(item_of(never));
    EXPECT_FALSE(item_of(mirrored));
    EXPECT_FALSE(fs::exists(root / "Trash" / "mirrored.jpg"));
    EXPECT_TRUE(item_of(stays));
    EXPECT_EQ(fs::exists(root / "kept.jpg"), test.copy_kept);
    auto kept_item = item_named("kept.jpg");
    if (!test.status) {
        EXPECT_FALSE(kept_item);
    } else {
        ASSERT_TRUE(kept_item);
        EXPECT_EQ(kept_item->sync_status, *test.status);
        EXPECT_FALSE(kept_item->wp_attachment_id || kept_item->remote_url || kept_item->file_hash
                     || kept_item->remote_hash || kept_item->last_synced_at);
        EXPECT_EQ(kept_item->local_hash, hash_bytes("k"));
        EXPECT_EQ(kept_item->filesize, 1u);
    }
    EXPECT_THAT(events_since(before), ::testing::UnorderedElementsAre(
                           "remote_permanent_delete_detected: Removed never.jpg because the WordPress "
                           "attachment no longer exists",
                           "remote_permanent_delete_detected: Removed local trash mirror for mirrored.jpg "
                           "after WordPress permanent delete",
                           "remote_permanent_delete_detected: " + test.message));
}

INSTANTIATE_TEST_SUITE_P(
    Behaviors, VanishedTest,
    ::testing::Values(
        VanishedCase{"ask", true, SyncStatus::deleted_on_remote,
                     "kept.jpg was permanently deleted in WordPress; kept local copy for confirmation"},
        VanishedCase{"keep_local", true, SyncStatus::pending_upload,
                     "kept.jpg was permanently deleted in WordPress; kept local copy as local only"},
        VanishedCase{"delete_local", false, std::nullopt,
                     "Deleted local copy of kept.jpg after WordPress permanent delete"}),
    [](const auto& info) { return std::string(info.param.behavior); });

TEST_F(RefreshTest, MassDisappearanceKeepsEveryCopyWhateverTheSetting)
{
    set_remote_delete_behavior("delete_local");
    const auto ids = add_numbered(12);
    auto mirrored = ids.back();
    refresh();
    for (auto id : ids)
        download(id);
    set_remote_status(mirrored, "trash");
    refresh();
    // 11 of 12 vanish: more than half and at least 10.
    for (std::size_t i = 0; i + 1 < ids.size(); ++i)
        if (ids[i] != ids[1])
            wp.remove_media(ids[i]);
    wp.remove_media(mirrored);
    refresh_twice();

    EXPECT_EQ(items().size(), 12u);
    for (int i = 0; i < 12; ++i) {
        auto item = *item_named("p" + std::to_string(i) + ".jpg");
        if (i == 1) {
            EXPECT_EQ(item.sync_status, SyncStatus::synced);
            continue;
        }
        EXPECT_EQ(item.sync_status, SyncStatus::deleted_on_remote) << item.filename;
        EXPECT_FALSE(item.wp_attachment_id);
        EXPECT_EQ(read_file(*item.local_path), std::to_string(i));
    }
    EXPECT_TRUE(fs::exists(root / "Trash" / "p11.jpg"));
    auto log = events();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) { return line.ends_with("kept local copy for confirmation"); }),
              11);
}

TEST_F(RefreshTest, BelowTheMassThresholdTheSettingApplies)
{
    set_remote_delete_behavior("delete_local");
    const auto ids = add_numbered(9);
    refresh();
    for (auto id : ids)
        download(id);
    for (auto id : ids)
        wp.remove_media(id);
    refresh_twice();
    EXPECT_THAT(items(), IsEmpty());
    EXPECT_FALSE(fs::exists(root / "p0.jpg"));
}

// A paged listing is not a snapshot: when another editor deletes an
// attachment while the pages are read, the one that moves up across the
// page boundary is on no page. It keeps its item, link, status and file;
// an attachment goes only when the next listing agrees that it is gone.
TEST_F(RefreshTest, AnAttachmentShiftedAcrossThePageBoundaryKeepsItsItem)
{
    set_remote_delete_behavior("delete_local");
    const auto ids = add_numbered(150);
    refresh();
    download(ids[100]); // the first attachment of the second page
    const auto shifted = *item_of(ids[100]);

    wp.after_listing_page("active", 1, [&] { wp.remove_media(ids[0]); });
    refresh();
    EXPECT_EQ(item_of(ids[100]), shifted);
    EXPECT_EQ(read_file(root / "p100.jpg"), "100");
    EXPECT_EQ(items().size(), 150u);

    // The deleted attachment was listed before it went; the next listing
    // misses it once, the one after confirms it.
    refresh();
    EXPECT_TRUE(item_of(ids[0]));
    refresh();
    EXPECT_FALSE(item_of(ids[0]));
    EXPECT_EQ(item_of(ids[100]), shifted);
    EXPECT_EQ(items().size(), 149u);
}

// A site that serves fewer entries a page than asked for is read to its
// last page: the attachments on the later pages are not taken for deleted.
TEST_F(RefreshTest, ASiteThatServesShorterPagesIsReadToTheEnd)
{
    set_remote_delete_behavior("delete_local");
    const auto ids = add_numbered(150);
    refresh();
    download(ids[149]);
    wp.set_max_per_page(50);
    refresh();
    refresh();
    EXPECT_EQ(items().size(), 150u);
    EXPECT_EQ(read_file(root / "p149.jpg"), "149");
    ASSERT_TRUE(item_of(ids[149]));
    EXPECT_EQ(item_of(ids[149])->sync_status, SyncStatus::synced);
}

// The library is read before the trash: an attachment restored in between
// is in neither list. Restored again during the next refresh (trashed in
// between), it is still not taken for deleted: that listing reads the trash
// first.
TEST_F(RefreshTest, AnAttachmentMovingBetweenTheTrashAndTheLibraryIsNotMissedTwice)
{
    set_remote_delete_behavior("delete_local");
    const auto id = wp.add_media({.filename = "photo.jpg", .bytes = "p"});
    refresh();
    download(id);
    set_remote_status(id, "trash");
    refresh();
    const auto trashed = *item_of(id);
    ASSERT_EQ(trashed.sync_status, SyncStatus::trashed);

    for (int round = 0; round < 2; ++round) {
        set_remote_status(id, "trash");
        wp.after_listing_page("active", 1, [&] { set_remote_status(id, "inherit"); });
        refresh();
        auto item = item_of(id);
        ASSERT_TRUE(item) << round;
        EXPECT_EQ(read_file(*item->local_path), "p") << round;
    }
    refresh();
    EXPECT_EQ(item_of(id)->sync_status, SyncStatus::synced);
    EXPECT_EQ(read_file(root / "photo.jpg"), "p");
}

// A local copy that cannot be looked at (no permission, an I/O error) is
// neither there nor gone: its item stays as it is, listed or vanished, and
// the refresh names it in the activity log once.
TEST_F(RefreshTest, ACopyThatCannotBeLookedAtKeepsItsItem)
{
    set_remote_delete_behavior("delete_local");
    const auto listed = wp.add_media({.filename = "photo.jpg", .bytes = "p"});
    const auto vanished = wp.add_media({.filename = "gone.jpg", .bytes = "g"});
    save(synced_item(listed, "closed/photo.jpg", "p"));
    save(synced_item(vanished, "closed/gone.jpg", "g"));
    wp.remove_media(vanished);
    const auto before = items();
    const auto log = events();
    {
        ModeBoundAccess access;
        Unreadable folder(root / "closed");
        for (int i = 0; i < 3; ++i)
            refresh();
    }
    for (const auto& item : before)
        EXPECT_EQ(stored(item.id), item) << item.filename;
    const std::string denied = ": Permission denied";
    EXPECT_THAT(events_since(log),
                ::testing::UnorderedElementsAre(
                    "remote_media_added: Could not take in photo.jpg from WordPress: Could not read " +
                        path_text(root / "closed" / "photo.jpg") + denied,
                    "remote_permanent_delete_detected: Could not read " + path_text(root / "closed" / "gone.jpg") +
                        denied));
}

// An edit of an attachment that went to the WordPress trash stays the
// user's: the copy stays in the folder as a conflict through scans and
// pushes, nothing is sent to the trashed attachment, the activity log says
// so once, and emptying the WordPress trash does not remove it.
TEST_F(RefreshTest, AnEditedCopyOfATrashedAttachmentWaitsForTheUser)
{
    set_remote_delete_behavior("delete_local");
    const auto id = wp.add_media({.filename = "photo.jpg", .bytes = "v1"});
    refresh();
    download(id);
    write_file(root / "photo.jpg", "my edit");
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    set_remote_status(id, "trash");
    const auto log = events();
    wp.clear_requests();

    for (int round = 0; round < 3; ++round) {
        refresh();
        ASSERT_TRUE(scan_local_folder(*state, site.id));
        auto pushed = upload_pending(*state, site.id);
        ASSERT_TRUE(pushed) << pushed.error().message;
        EXPECT_EQ(item_of(id)->sync_status, SyncStatus::conflict) << round;
    }
    auto replaced = replace_remote(*state, site.id, item_of(id)->id, root / "photo.jpg", Conversion::Allowed);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message, "photo.jpg is in the WordPress trash. Restore it before replacing its file.");
    for (const auto& request : wp.requests())
        EXPECT_FALSE(request.path.ends_with("/replace")) << request.path;
    EXPECT_EQ(wp.media(id)->bytes, "v1");
    EXPECT_EQ(read_file(root / "photo.jpg"), "my edit");
    EXPECT_THAT(events_since(log), ElementsAre("remote_trashed_detected: photo.jpg was moved to WordPress Trash; "
                                               "kept the local copy because it differs from the last synced "
                                               "version"));

    wp.remove_media(id);
    refresh_twice();
    auto kept = *item_named("photo.jpg");
    EXPECT_EQ(kept.sync_status, SyncStatus::deleted_on_remote);
    EXPECT_EQ(read_file(root / "photo.jpg"), "my edit");
}

// A site that claims UINT32_MAX pages of a one-item list is read once per
// status; one that claims more than the hard ceiling is not read at all.
TEST_F(RefreshTest, ThePageCountIsBoundedByTheTotal)
{
    auto listing = [](std::uint32_t total, std::uint32_t total_pages) {
        return R"({"items":[{"id":9,"status":"inherit","filename":"a.jpg","mime_type":"image/jpeg",)"
               R"("relative_path":"a.jpg","modified_at":"2026-03-01T00:00:00","alt_text":"","caption":"",)"
               R"("description":"","url":"http://127.0.0.1:1/a.jpg"}],"pagination":{"page":1,"per_page":100,"total":)" +
               std::to_string(total) + R"(,"total_pages":)" + std::to_string(total_pages) + "}}";
    };
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, listing(1, 4294967295u)));
    auto result = refresh_remote_media(*state, site.id);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(wp.requests().size(), 2u);
    EXPECT_TRUE(item_named("a.jpg"));

    wp.clear_injections();
    wp.clear_requests();
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, listing(4294967295u, 4294967295u)));
    result = refresh_remote_media(*state, site.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "WordPress reports more than 100000 pages of media; the list was not read.");
    EXPECT_EQ(wp.requests().size(), 1u);
}

TEST_F(RefreshTest, FailureOnTheSecondPageKeepsTheFirstAndDeletesNothing)
{
    const auto ids = add_numbered(150);
    auto gone = wp.add_media({.filename = "gone.jpg", .bytes = "gone"});
    refresh();
    wp.remove_media(gone);
    for (int i = 0; i < 150; ++i) {
        auto media = *wp.media(ids[static_cast<std::size_t>(i)]);
        media.alt_text = "edited";
        wp.add_media(media);
    }

    FailingPageProxy proxy(wp, 2);
    site.url = proxy.url();
    {
        auto store = state->store.lock();
        ASSERT_TRUE((*store)->save_site(site));
    }
    auto result = refresh_remote_media(*state, site.id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "WordPress returned HTTP 500 Internal Server Error: listing failed");
    EXPECT_EQ(proxy.listings(), 2);

    int edited = 0;
    for (const auto& item : items())
        edited += item.alt_text == "edited";
    EXPECT_EQ(edited, 100);
    EXPECT_TRUE(item_named("gone.jpg"));
}

// A long refresh reads the site's rows once; a command that writes while
// it waits for a page wins, and that page's rows are read again. Here every
// copy is renamed (as a scan records a rename) while the second page is in
// flight; merged from the first reading, the second page's items would go
// back to their old, now empty paths and the renamed files would be left
// untracked.
TEST_F(RefreshTest, RowsChangedWhileAPageIsInFlightAreReadAgain)
{
    constexpr int count = 120; // two pages
    for (int i = 0; i < count; ++i) {
        const auto id = wp.add_media({.filename = "p" + std::to_string(i) + ".jpg", .bytes = std::to_string(i)});
        save(synced_item(id, "p" + std::to_string(i) + ".jpg", std::to_string(i)));
    }
    wp.inject("GET", FakePluginServer::api("/media"), Injection::delay(std::chrono::milliseconds(700)), 2);

    Result<std::vector<MediaItem>> result = fail("not run");
    std::thread refreshing([&] { result = refresh_remote_media(*state, site.id); });
    const auto second_page_asked = [&] {
        for (const auto& request : wp.requests())
            if (request.param("page") == "2")
                return true;
        return false;
    };
    while (!second_page_asked())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
        auto store = state->store.lock();
        ASSERT_TRUE(store);
        auto batch = (*store)->batch();
        ASSERT_TRUE(batch);
        auto listed = (*store)->list_items(site.id);
        ASSERT_TRUE(listed);
        for (auto item : *listed) {
            const fs::path renamed = root / ("renamed-" + item.filename);
            fs::rename(*item.local_path, renamed);
            item.local_path = path_text(renamed);
            ASSERT_TRUE((*store)->save_item(item));
        }
        ASSERT_TRUE(batch->commit());
    }
    refreshing.join();
    ASSERT_TRUE(result) << result.error().message;

    const auto all = items();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(count));
    for (const auto& item : all) {
        EXPECT_EQ(fs::path(*item.local_path).filename(), "renamed-" + item.filename);
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
        EXPECT_FALSE(fs::exists(root / item.filename)) << item.filename;
    }
}

TEST_F(RefreshTest, MergeSupersedesALocalOnlyItemAtTheSamePath)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "pixels"});
    write_file(root / "photo.jpg", "pixels");
    std::string now = now_timestamp();
    MediaItem local_only;
    local_only.id = new_uuid();
    local_only.site_id = site.id;
    local_only.local_path = path_text(root / "photo.jpg");
    local_only.filename = "photo.jpg";
    local_only.local_hash = hash_bytes("pixels");
    local_only.sync_status = SyncStatus::pending_upload;
    local_only.created_at = now;
    local_only.updated_at = now;
    save(local_only);

    // As an upload does: the answer is merged with the path just filled.
    auto remote = *wp.media(id);
    RemoteMediaItem answer;
    answer.id = id;
    answer.status = RemoteStatus::active;
    answer.filename = "photo.jpg";
    answer.mime_type = "image/jpeg";
    answer.relative_path = remote.relative_path;
    answer.hash = hash_bytes("pixels");
    answer.modified_at = remote.modified_at;
    answer.url = wp.file_url(remote.relative_path);
    MediaItem fresh;
    fresh.id = new_uuid();
    fresh.site_id = site.id;
    auto merged = apply_remote(*state, site, fresh, answer, path_text(root / "photo.jpg"));
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_EQ(merged->sync_status, SyncStatus::synced);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].id, fresh.id);
}

} // namespace
} // namespace orbisle::testing
