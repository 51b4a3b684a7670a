/*
 * Checks how an item moves through the trash: into it, back out, and on to permanent deletion, and
 * how a local copy is removed once WordPress has dropped the attachment. Each test builds an item,
 * runs one or two commands and then looks at both sides, since a command must leave the row, the
 * file, the attachment and the activity log in agreement. Refusals are checked along with the
 * absence of API requests, and failures along with an unchanged row and file.
 */
#include "sync/trash.hpp"

#include "sync2_fixture.hpp"

namespace orbisle::testing {
namespace {

using TrashTest = SiteFixture;

// The item must be linked, as its attachment id is read without a check. Attachment 7 with no tail
// gives the API path of `/media/7`.
std::string media_path(const MediaItem& item, std::string_view tail = "")
{
    return FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + std::string(tail));
}

TEST_F(TrashTest, trashing_a_synced_item_moves_its_file_into_the_trash_mirror)
{
    // Adding media straight to the fake server writes no event, so the log below can be compared
    // as a whole.
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_EQ(trashed->local_path, path_text(root / "Trash" / "photo.jpg"));
    EXPECT_FALSE(on_disk(root / "photo.jpg"));
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
    // The attachment still exists on the server with another status, which is what makes a later
    // restore possible.
    EXPECT_EQ(wp.media(*item.wp_attachment_id)->status, "trash");
    EXPECT_EQ(event_messages(), std::vector<std::string>{"remote_trashed: Moved photo.jpg to trash"});
}

TEST_F(TrashTest, trashing_a_remote_only_item_downloads_its_file_into_the_trash_mirror)
{
    // With no copy in the folder to move, the bytes in the trash can only have come from
    // WordPress.
    auto item = linked("photo.jpg", "pixels", SyncStatus::pending_download, std::nullopt);

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_EQ(trashed->local_path, path_text(root / "Trash" / "photo.jpg"));
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
}

// A failed mirror leaves the trashed attachment without a local copy and
// adds nothing to the activity log: the trash itself succeeded.
TEST_F(TrashTest, a_failed_trash_mirror_still_trashes_the_attachment)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::pending_download, std::nullopt);
    // The injection hits the file download and not the API call, so the trash request itself goes
    // through. The path must be the one the fake server gave the attachment, or the download would
    // succeed.
    wp.inject("GET", "/wp-content/uploads/2026/03/photo.jpg", Injection::respond(403, "no"));

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_TRUE(trashed) << trashed.error().message;

    EXPECT_EQ(trashed->sync_status, SyncStatus::trashed);
    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    // Exactly one event: the failed download must not add a second.
    EXPECT_EQ(event_messages(), std::vector<std::string>{"remote_trashed: Moved photo.jpg to trash"});
}

TEST_F(TrashTest, trash_and_restore_refuse_unlinked_items_without_a_request)
{
    // local_only() leaves the attachment id unset, so there is nothing to address a request to.
    auto item = local_only(root / "photo.jpg", "pixels");
    EXPECT_EQ(delete_remote(*state, site.id, item.id).error().message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_EQ(restore_remote(*state, site.id, item.id).error().message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(TrashTest, a_failed_trash_request_changes_nothing_locally)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    // The padding around the body shows that the message carries the trimmed text, "oops".
    wp.inject("DELETE", media_path(item), Injection::respond(500, "  oops \n"));

    auto trashed = delete_remote(*state, site.id, item.id);
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error().message, "WordPress returned HTTP 500 Internal Server Error: oops");
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");
    // Compares the whole row, so even a changed timestamp would fail the test.
    EXPECT_EQ(*stored(item.id), item);
}

TEST_F(TrashTest, restore_onto_a_taken_name_takes_the_next_free_one)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    ASSERT_TRUE(delete_remote(*state, site.id, item.id));
    // Written after the trashing, when the old name is free, so that the restore finds it occupied
    // by a file that is not its own.
    write_file(root / "photo.jpg", "another picture");

    auto restored = restore_remote(*state, site.id, item.id);
    ASSERT_TRUE(restored) << restored.error().message;

    EXPECT_EQ(restored->sync_status, SyncStatus::synced);
    // Only the path on disk gets the number; the event below still names the item photo.jpg.
    EXPECT_EQ(restored->local_path, path_text(root / "photo-1.jpg"));
    EXPECT_EQ(read_file(root / "photo-1.jpg"), "pixels");
    EXPECT_EQ(read_file(root / "photo.jpg"), "another picture");
    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    // The log also holds the event of the earlier trashing, so this looks for one line among
    // several.
    EXPECT_THAT(event_messages(), ::testing::Contains("remote_restored: Restored photo.jpg from trash"));
}

TEST_F(TrashTest, permanent_delete_refuses_unlinked_and_untrashed_items_without_a_request)
{
    auto unlinked = local_only(root / "a.jpg", "a");
    // Marked as trashed so that the missing link is the only ground for refusal. The second item
    // is the reverse: linked, but not trashed.
    unlinked.sync_status = SyncStatus::trashed;
    // Commands load the item by id, so the new status counts only once it is stored.
    save(unlinked);
    auto synced = linked("b.jpg", "b", SyncStatus::synced, "b");

    EXPECT_EQ(delete_permanently_remote(*state, site.id, unlinked.id).error().message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_EQ(delete_permanently_remote(*state, site.id, synced.id).error().message,
              "Only trashed WordPress attachments can be deleted permanently.");
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(TrashTest, permanent_delete_removes_the_trash_copy_and_the_row)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    // Permanent deletion accepts only trashed items, so the item goes through the real trash
    // command first, which also puts the copy in place.
    ASSERT_TRUE(delete_remote(*state, site.id, item.id));

    auto deleted = delete_permanently_remote(*state, site.id, item.id);
    ASSERT_TRUE(deleted) << deleted.error().message;

    EXPECT_FALSE(on_disk(root / "Trash" / "photo.jpg"));
    EXPECT_FALSE(stored(item.id));
    // The attachment is gone from the server, unlike after trashing, where it only changes status.
    EXPECT_FALSE(wp.media(*item.wp_attachment_id));
    EXPECT_THAT(event_messages(), ::testing::Contains("remote_permanently_deleted: Permanently deleted photo.jpg"));
}

TEST_F(TrashTest, permanent_delete_not_confirmed_keeps_the_file_and_the_row)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    auto trashed = *delete_remote(*state, site.id, item.id);
    // Set after the trashing, so that only the permanent delete is answered without confirmation.
    wp.set_confirm_permanent_delete(false);

    auto deleted = delete_permanently_remote(*state, site.id, item.id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message, "WordPress did not confirm permanent delete.");
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "pixels");
    // The row is still the one the trash command returned, so the item stays in the trash and the
    // delete can be tried again.
    EXPECT_EQ(*stored(item.id), trashed);
}

TEST_F(TrashTest, delete_local_copy_only_for_items_deleted_in_wordpress)
{
    // Trashed is the nearest status that must still be refused: the attachment can be restored, so
    // its local copy is not the user's to drop here.
    auto item = linked("photo.jpg", "pixels", SyncStatus::trashed, "pixels");
    EXPECT_EQ(delete_local_copy(*state, site.id, item.id).error().message,
              "Only files deleted on WordPress can be removed with this action.");
    EXPECT_TRUE(on_disk(root / "photo.jpg"));
}

TEST_F(TrashTest, delete_local_copy_removes_file_and_row)
{
    struct Case {
        std::string name;
        bool file_present;
    };
    // A file that is already gone counts as deleted, and the row is removed all the same. Each
    // case has its own name, so the event of the first cannot satisfy the check of the second.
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
        EXPECT_THAT(event_messages(), ::testing::Contains("local_copy_deleted: Deleted local copy of " + c.name + " after it was deleted in WordPress"));
    }
}

TEST_F(TrashTest, delete_local_copy_never_deletes_outside_the_folder)
{
    // Once directly outside, once through a link inside the folder.
    write_file(dir / "outside.jpg", "keep me");
    // The link's own path lies inside the folder, so comparing path text would accept it; only
    // following the link shows that the file is outside.
    fs::create_symlink(dir / "outside.jpg", root / "link.jpg");
    for (const auto& path : {dir / "outside.jpg", root / "link.jpg"}) {
        auto item = blank_item(path.filename().string(), SyncStatus::deleted_on_remote);
        item.local_path = path_text(path);
        save(item);

        auto deleted = delete_local_copy(*state, site.id, item.id);
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().message, "Refusing to delete a file outside the selected local folder.");
        // A refusal keeps the row as well, so the item does not vanish from the library while its
        // file remains.
        EXPECT_TRUE(stored(item.id));
        EXPECT_EQ(read_file(dir / "outside.jpg"), "keep me");
    }
}

} // namespace
} // namespace orbisle::testing
