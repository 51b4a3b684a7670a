/*
 * Exercises trashing, restoring and permanently deleting media items, and dropping local copies,
 * against a fake WordPress server and real files on disk. A test sets up a row through the
 * fixture, runs one or more actions on it, and then compares the returned item, the folder, the
 * stored row, the server's attachment and the activity log. The trash mirror is the Trash folder
 * under the site's root, so where a file lies shows whether an action moved, fetched or removed
 * it. Permanent deletion requires an item that is already trashed, so the tests that get past that
 * check call delete_remote first.
 */
#include "sync/trash.hpp"

#include "sync/downloads.hpp"
#include "sync/remote.hpp"
#include "sync/uploads.hpp"

#include "support/site_fixture.hpp"

namespace orbisle::testing {
namespace {

using TrashTest = SiteTest;

// Dereferences wp_attachment_id unchecked, so the item must be linked. With attachment id 7 and no
// tail, the path handed to api is /media/7.
std::string media_path(const MediaItem& item, std::string_view tail = "")
{
    return FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + std::string(tail));
}

TEST_F(TrashTest, TrashingASyncedItemMovesItsFileIntoTheTrashMirror)
{
    // The first "pixels" is what WordPress holds, the last is the content of the local file;
    // std::nullopt in its place means there is no local file.
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_EQ(trashed->local_path, path_text(root / "Trash" / "photo.jpg"));
    EXPECT_FALSE(on_disk(root / "photo.jpg"));
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
    // The attachment stays on the server with a changed status, which is what leaves something to
    // restore.
    EXPECT_EQ(wp.media(*item.wp_attachment_id)->status, "trash");
    // The comparison is with the whole log, so moving the file must not add an event of its own.
    EXPECT_EQ(events(), std::vector<std::string>{"remote_trashed: Moved photo.jpg to trash"});
}

TEST_F(TrashTest, TrashingARemoteOnlyItemDownloadsItsFileIntoTheTrashMirror)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::pending_download, std::nullopt);

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_EQ(trashed->local_path, path_text(root / "Trash" / "photo.jpg"));
    // Nothing was on disk beforehand, so these bytes can only have come from WordPress.
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
}

// A failed mirror leaves the trashed attachment without a local copy and
// adds nothing to the activity log: the trash itself succeeded.
TEST_F(TrashTest, AFailedTrashMirrorStillTrashesTheAttachment)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::pending_download, std::nullopt);
    // The fault sits on the file's own address and not on the API route, so the trash request
    // succeeds and just the fetch of the bytes fails.
    wp.inject("GET", "/wp-content/uploads/2026/03/photo.jpg", Injection::respond(403, "no"));

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    EXPECT_EQ(events(), std::vector<std::string>{"remote_trashed: Moved photo.jpg to trash"});
}

TEST_F(TrashTest, TrashAndRestoreRefuseUnlinkedItemsWithoutARequest)
{
    auto item = local_only(root / "photo.jpg", "pixels");
    EXPECT_EQ(delete_remote(*state, site.id, item.id).error().message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_EQ(restore_remote(*state, site.id, item.id).error().message,
              "This item is not linked to a WordPress attachment.");
    // An empty list shows that the link is checked before anything is sent.
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(TrashTest, AFailedTrashRequestChangesNothingLocally)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    // The padding around the body is deliberate: the message expected below ends in a bare "oops",
    // so the body has to be trimmed before it is quoted.
    wp.inject("DELETE", media_path(item), Injection::respond(500, "  oops \n"));

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error().message, "WordPress returned HTTP 500 Internal Server Error: oops");
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    // Compares the whole row, so a change to its status, path or hashes would show here.
    EXPECT_EQ(*stored(item.id), item);
}

TEST_F(TrashTest, RestoreOntoATakenNameTakesTheNextFreeOne)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    ASSERT_TRUE(delete_remote(*state, site.id, item.id));
    // Written after the trashing, so the name was free when the file left and is taken when it
    // comes back.
    write_file(root / "photo.jpg", "another picture");

    auto restored = restore_remote(*state, site.id, item.id);
    ASSERT_TRUE(restored) << restored.error().message;

    EXPECT_EQ(restored->sync_status, SyncStatus::synced);
    // photo.jpg is occupied, so the restored file becomes photo-1.jpg and the other picture keeps
    // its content.
    EXPECT_EQ(restored->local_path, path_text(root / "photo-1.jpg"));
    EXPECT_EQ(read_file(root / "photo-1.jpg"), "pixels");
    EXPECT_EQ(read_file(root / "photo.jpg"), "another picture");
    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    EXPECT_THAT(events(), ::testing::Contains("remote_restored: Restored photo.jpg from trash"));
}

// When WordPress holds an edit that was never downloaded, trashing and
// restoring the item does not make its older local copy look like a local
// edit: nothing uploads it over the WordPress edit.
TEST_F(TrashTest, AWordPressEditSurvivesTrashAndRestore)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "first version"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    const std::string item_id = item_of(id)->id;

    // No refresh follows, so the row still describes "first version" when the item is trashed.
    wp.set_media_bytes(id, "edited in WordPress");
    ASSERT_TRUE(delete_remote(*state, site.id, item_id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::trashed);
    ASSERT_TRUE(restore_remote(*state, site.id, item_id));
    // With pending_replace here, the upload_pending call below would send the old local bytes over
    // the edit. That call's result is ignored because the server's bytes decide the test.
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    (void)upload_pending(*state, site.id);

    EXPECT_EQ(wp.media(id)->bytes, "edited in WordPress");
}

TEST_F(TrashTest, PermanentDeleteRefusesUnlinkedAndUntrashedItemsWithoutARequest)
{
    auto unlinked = local_only(root / "a.jpg", "a");
    // Marked as trashed so that the missing link is the one reason left to refuse it.
    unlinked.sync_status = SyncStatus::trashed;
    save(unlinked);
    auto synced = linked("b.jpg", "b", SyncStatus::synced, "b");

    EXPECT_EQ(delete_permanently_remote(*state, site.id, unlinked.id).error().message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_EQ(delete_permanently_remote(*state, site.id, synced.id).error().message,
              "Only trashed WordPress attachments can be deleted permanently.");
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(TrashTest, PermanentDeleteRemovesTheTrashCopyAndTheRow)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    ASSERT_TRUE(delete_remote(*state, site.id, item.id));

    auto deleted = delete_permanently_remote(*state, site.id, item.id);
    ASSERT_TRUE(deleted) << deleted.error().message;

    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    EXPECT_FALSE(stored(item.id));
    EXPECT_FALSE(wp.media(*item.wp_attachment_id));
    EXPECT_THAT(events(), ::testing::Contains("remote_permanently_deleted: Permanently deleted photo.jpg"));
}

TEST_F(TrashTest, PermanentDeleteNotConfirmedKeepsTheFileAndTheRow)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    auto trashed = *delete_remote(*state, site.id, item.id);
    // Switched off after the trashing, so that step succeeds and just the answer to the permanent
    // delete lacks its confirmation.
    wp.set_confirm_permanent_delete(false);

    auto deleted = delete_permanently_remote(*state, site.id, item.id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "WordPress did not confirm permanent delete.");
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
    // The row must equal what delete_remote returned, so the item stays trashed and the delete can
    // be tried again.
    EXPECT_EQ(*stored(item.id), trashed);
}

TEST_F(TrashTest, DeleteLocalCopyOnlyForItemsDeletedInWordPress)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::trashed, "pixels");
    EXPECT_EQ(delete_local_copy(*state, site.id, item.id).error().message,
              "Only files deleted on WordPress can be removed with this action.");
    EXPECT_TRUE(on_disk(root / "photo.jpg"));
}

TEST_F(TrashTest, DeleteLocalCopyRemovesFileAndRow)
{
    struct Case {
        std::string name;
        bool file_present;
    };
    // A file that is already gone is not an error: the row is still removed and the event still
    // logged.
    for (const auto& c : {Case{"present.jpg", true}, Case{"gone.jpg", false}}) {
        auto item = local_only(root / c.name, "bytes");
        item.sync_status = SyncStatus::deleted_on_remote;
        save(item);
        if (!c.file_present)
            fs::remove(root / c.name);

        auto deleted = delete_local_copy(*state, site.id, item.id);
        ASSERT_TRUE(deleted) << deleted.error().message;
        EXPECT_FALSE(on_disk(root / c.name));
        EXPECT_FALSE(stored(item.id));
        EXPECT_THAT(events(), ::testing::Contains("local_copy_deleted: Deleted local copy of " + c.name + " after it was deleted in WordPress"));
    }
}

TEST_F(TrashTest, DeleteLocalCopyNeverDeletesOutsideTheFolder)
{
    // Once directly outside, once through a link inside the folder.
    write_file(dir / "outside.jpg", "keep me");
    // The link's own path lies under the root, so comparing paths as text would let it through;
    // the refusal has to depend on where the link leads.
    fs::create_symlink(dir / "outside.jpg", root / "link.jpg");
    for (const auto& path : {dir / "outside.jpg", root / "link.jpg"}) {
        auto item = blank_item(path.filename().string(), SyncStatus::deleted_on_remote);
        item.local_path = path_text(path);
        // The recorded hash matches the file, so the refusal cannot be put down to changed
        // content.
        item.local_hash = hash_bytes("keep me");
        save(item);

        auto deleted = delete_local_copy(*state, site.id, item.id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, "Refusing to delete a file outside the selected local folder.");
        EXPECT_TRUE(stored(item.id));
        EXPECT_EQ(read_file(dir / "outside.jpg"), "keep me");
    }
}

} // namespace
} // namespace orbisle::testing
