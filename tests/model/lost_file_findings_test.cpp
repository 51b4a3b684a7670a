// Two more ways a user's file is lost, found by the model test
// (ORBISLE_MODEL_SEEDS=1000: seeds 569, 831 and 970).

#include "sync/sync_fixture.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"

namespace orbisle::testing {
namespace {

class LostFileFindings : public SyncTest {};

// The plain-named file beside a linked -scaled item is removed as a
// duplicate when it hashes to the item's stored hash, even when the -scaled
// file itself is gone from the disk: then it is the last copy.
TEST_F(LostFileFindings, ThePlainFileIsKeptWhenTheScaledFileIsGone)
{
    auto id = wp.add_media({.filename = "photo-scaled.jpg", .relative_path = "2026/03/photo-scaled.jpg",
                            .bytes = "the picture"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::synced);

    fs::copy_file(root() / "photo-scaled.jpg", root() / "photo.jpg"); // the user keeps a copy
    fs::remove(root() / "photo-scaled.jpg");
    wp.remove_media(id); // and WordPress no longer has it either
    ASSERT_TRUE(scan_local_folder(*state, site.id));

    ASSERT_TRUE(fs::exists(root() / "photo.jpg"));
    EXPECT_EQ(read_file(root() / "photo.jpg"), "the picture");
}

// A file the user saves at the path reserved for an attachment not yet
// downloaded, when the plugin reports no hash, is taken as that attachment's
// synced copy by the next merge, and a later download replaces it.
TEST_F(LostFileFindings, AFileAtTheReservedPathIsNotOverwrittenByTheDownload)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "from WordPress", .report_hash = false});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);

    write_file(root() / "photo.jpg", "the user's own photo");
    (void)refresh_remote_media(*state, site.id);
    (void)refresh_remote_media(*state, site.id);
    (void)download_pending(*state, site.id);

    bool kept = false;
    for (const auto& entry : fs::recursive_directory_iterator(root()))
        if (entry.is_regular_file() && read_file(entry.path()) == "the user's own photo")
            kept = true;
    EXPECT_TRUE(kept);
}

// A merge that ends in trashed takes the plugin's hash as the base even when
// the local copy holds an older version (a WordPress edit never downloaded).
// After a restore the old copy then looks like a local edit, and the
// automatic upload sends it over the WordPress edit. (Model seeds 607, 690.
// Without a plugin hash the base becomes the local copy instead, and after
// a restore the download replaces a local edit: seed 1000334.)
TEST_F(LostFileFindings, AWordPressEditSurvivesTrashAndRestore)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "first version"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    const std::string item_id = item_of(id)->id;

    wp.set_media_bytes(id, "edited in WordPress");
    ASSERT_TRUE(delete_remote(*state, site.id, item_id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::trashed);
    ASSERT_TRUE(restore_remote(*state, site.id, item_id));
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    (void)upload_pending(*state, site.id);

    EXPECT_EQ(wp.media(id)->bytes, "edited in WordPress");
}

} // namespace
} // namespace orbisle::testing
