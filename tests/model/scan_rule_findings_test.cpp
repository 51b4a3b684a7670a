// Two ways a status rule could send a file that is not a newer local edit
// over WordPress, where the automatic upload would then destroy the
// WordPress version. Found by the model test (model_harness.hpp counts them
// as "versions overwritten by the scan's rule").

#include "sync/sync_fixture.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/uploads.hpp"

namespace orbisle::testing {
namespace {

class ScanRuleFindings : public SyncTest {
protected:
    std::string bytes_of(std::int64_t id) { return wp.media(id)->bytes; }
};

// Mode push (the default): the remote pulse refreshes and uploads, the local
// pulse scans and uploads; nothing downloads. A WordPress edit seen by the
// refresh makes the item pending_download; the next scan finds the local file
// still at the base and calls it pending_replace, and the upload sends the old
// file over the edit.
TEST_F(ScanRuleFindings, AWordPressEditSurvivesThePushPulses)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "first version"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::synced);

    wp.set_media_bytes(id, "edited in WordPress");
    ASSERT_TRUE(refresh_remote_media(*state, site.id)); // remote pulse
    EXPECT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);
    ASSERT_TRUE(upload_pending(*state, site.id));
    ASSERT_TRUE(scan_local_folder(*state, site.id)); // local pulse
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    ASSERT_TRUE(upload_pending(*state, site.id));

    EXPECT_EQ(bytes_of(id), "edited in WordPress");
}

// An attachment not yet downloaded has its local path reserved. A different
// file that the user puts at that path (here by renaming) is not an edit of
// the attachment, yet the scan calls it pending_replace and the upload
// replaces the WordPress file with it.
TEST_F(ScanRuleFindings, AFileAtTheReservedPathOfAnUndownloadedAttachmentDoesNotReplaceIt)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "only in WordPress"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);

    write_file(root() / "other.jpg", "a different picture");
    fs::rename(root() / "other.jpg", root() / "photo.jpg");
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    (void)upload_pending(*state, site.id);

    EXPECT_EQ(bytes_of(id), "only in WordPress");
    EXPECT_EQ(read_file(root() / "photo.jpg"), "a different picture");
}

} // namespace
} // namespace orbisle::testing
