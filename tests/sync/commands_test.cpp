/*
 * Drives the sync commands by name through the dispatcher, with JSON arguments and JSON answers,
 * against the fake site. One test sends malformed arguments; the other runs a refresh, a download
 * and a scan, each building on the rows and files left by the one before.
 */
#include "support/site_fixture.hpp"

namespace orbisle::testing {
namespace {

using SyncCommandsTest = SiteTest;

TEST_F(SyncCommandsTest, ArgumentsAreCheckedBeforeTheBodyRuns)
{
    // The first set lacks mediaItemId, the second gives a number for it; the error must name the
    // argument both times.
    for (const auto& args : {Json{{"siteId", site.id}}, Json{{"siteId", site.id}, {"mediaItemId", 5}}}) {
        auto result = call("download_media", args);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().message.find("mediaItemId"), std::string::npos) << result.error().message;
    }
    EXPECT_FALSE(call("import_files", Json{{"siteId", site.id}, {"paths", "photo.jpg"}}));
    EXPECT_TRUE(wp.requests().empty());
}

TEST_F(SyncCommandsTest, MirrorsTheLibraryThroughTheCommands)
{
    wp.add_media({.filename = "photo.jpg", .bytes = "pixels"});
    write_file(root / "mine.jpg", "mine");
    Json site_args{{"siteId", site.id}};

    auto refreshed = call("refresh_remote_media", site_args);
    ASSERT_TRUE(refreshed) << refreshed.error().message;
    // mine.jpg is already in the folder, but the refresh does not list it; the scan below does,
    // hence two items there.
    ASSERT_EQ(refreshed->size(), 1u);
    EXPECT_EQ((*refreshed)[0]["sync_status"], "pending_download");

    auto downloaded = call("download_pending", site_args);
    ASSERT_TRUE(downloaded) << downloaded.error().message;
    EXPECT_EQ((*downloaded)[0]["sync_status"], "synced");
    EXPECT_EQ(read_file(root / "photo.jpg"), "pixels");

    auto scanned = call("scan_local_folder", site_args);
    ASSERT_TRUE(scanned) << scanned.error().message;
    ASSERT_EQ(scanned->size(), 2u);
    // Status order: the local-only file first.
    EXPECT_EQ((*scanned)[0]["filename"], "mine.jpg");
    EXPECT_EQ((*scanned)[0]["sync_status"], "pending_upload");
    EXPECT_EQ((*scanned)[1]["sync_status"], "synced");
    EXPECT_TRUE((*scanned)[0]["wp_attachment_id"].is_null());
}

} // namespace
} // namespace orbisle::testing
