// Whether the folder at a site's path is the sync folder the user connected:
// the empty mount point an unmounted share leaves behind must not read as a
// library whose files were all deleted.

#include "files/folder_marker.hpp"
#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/sync_support.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"
#include "wp/plugin_client.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <functional>

namespace orbisle::testing {
namespace {

using ::testing::IsEmpty;

using Command = std::function<Done()>;

template <typename Run>
Command ignoring_value(Run run)
{
    return [run]() -> Done {
        auto result = run();
        if (!result)
            return std::unexpected(result.error());
        return {};
    };
}

class SyncFolderTest : public SiteTest {
protected:
    // A library in step with a file on each side: photo.jpg downloaded,
    // local.jpg waiting for its upload, and new.jpg not downloaded yet.
    void sync_a_library()
    {
        photo = wp.add_media({.filename = "photo.jpg", .bytes = "p"});
        ASSERT_TRUE(refresh_remote_media(*state, site.id));
        ASSERT_TRUE(download_pending(*state, site.id));
        write_file(root / "local.jpg", "l");
        ASSERT_TRUE(scan_local_folder(*state, site.id));
        wp.add_media({.filename = "new.jpg", .bytes = "n"});
    }

    // Every command that reads or writes the folder.
    std::vector<std::pair<std::string, Command>> folder_commands(const MediaItem& item, const fs::path& outside)
    {
        return {
            {"scan", ignoring_value([this] { return scan_local_folder(*state, site.id); })},
            {"import",
             ignoring_value([this, outside] { return import_files(*state, site.id, {path_text(outside)}); })},
            {"refresh", ignoring_value([this] { return refresh_remote_media(*state, site.id); })},
            {"download", ignoring_value([this, item] { return download_media(*state, site.id, item.id); })},
            {"download pending", ignoring_value([this] { return download_pending(*state, site.id); })},
            {"upload pending", ignoring_value([this] { return upload_pending(*state, site.id); })},
            {"trash", ignoring_value([this, item] { return delete_remote(*state, site.id, item.id); })},
        };
    }

    std::string missing_message() const
    {
        return "The sync folder " + site.local_root + " is missing. Reconnect the drive or choose the folder again.";
    }

    std::int64_t photo = 0;
};

// The share goes away and leaves its mount point, an empty folder, at the
// sync folder's path.
TEST_F(SyncFolderTest, AnEmptyFolderInPlaceOfTheConnectedOneIsRefusedUntilItIsBack)
{
    mark_folder();
    sync_a_library();
    const auto stored = items();
    const auto log = events();
    fs::rename(root, dir / "share");
    fs::create_directory(root);
    write_file(dir / "pick" / "picked.jpg", "x");
    wp.clear_requests();

    for (const auto& [name, command] : folder_commands(*item_of(photo), dir / "pick" / "picked.jpg")) {
        const Done result = command();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message, missing_message()) << name;
        EXPECT_EQ(result.error().kind, ErrorKind::MissingFolder) << name;
        EXPECT_TRUE(fs::is_empty(root)) << name;
    }
    EXPECT_EQ(items(), stored);
    EXPECT_EQ(events(), log);
    EXPECT_THAT(wp.requests(), IsEmpty());

    // The share is back: sync goes on by itself, and nothing was taken for
    // deleted meanwhile.
    fs::remove(root);
    fs::rename(dir / "share", root);
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    EXPECT_EQ(items(), stored);
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    EXPECT_EQ(read_file(root / "new.jpg"), "n");
    EXPECT_EQ(item_of(photo)->sync_status, SyncStatus::synced);
}

// Another disk (or another site's folder) mounted where the share was.
TEST_F(SyncFolderTest, AFolderWithAnotherSitesMarkerIsNotThisSitesFolder)
{
    mark_folder();
    sync_a_library();
    const auto stored = items();
    fs::rename(root, dir / "share");
    fs::create_directories(root);
    ASSERT_TRUE(write_folder_marker(root, new_uuid()));
    write_file(root / "photo.jpg", "p");

    auto scanned = scan_local_folder(*state, site.id);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().kind, ErrorKind::MissingFolder);
    auto refreshed = refresh_remote_media(*state, site.id);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().kind, ErrorKind::MissingFolder);
    EXPECT_EQ(items(), stored);
}

// A folder without its marker is recognised by the site's own files in it
// (the marker was deleted, or the folder copied without hidden files).
TEST_F(SyncFolderTest, AMarkedFolderThatLostItsMarkerIsTakenBackOnlyWithTheSitesFiles)
{
    mark_folder();
    sync_a_library();
    const fs::path marker = folder_marker_path(root);

    fs::remove(marker);
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    EXPECT_EQ(read_folder_marker(root, site.id), FolderMarker::mine);

    // None of its files: an empty stand-in, even with a Trash folder.
    fs::rename(root, dir / "share");
    fs::create_directories(root / "Trash");
    auto scanned = scan_local_folder(*state, site.id);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().kind, ErrorKind::MissingFolder);
    EXPECT_FALSE(fs::exists(marker));
}

// Sites connected before folders were marked are marked by their first
// scan, unless the folder at their path looks like an unmounted share: none
// of the copies the site knows of, nothing else but a Trash folder.
TEST(SyncFolderAdoption, TheFirstScanMarksTheFolderUnlessItLacksEveryKnownCopy)
{
    const struct {
        std::string name;
        bool copy_known;
        bool copy_present;
        bool other_file;
        bool foreign_marker;
        bool marked;
        SyncStatus status; // of the item after the scan
    } cases[] = {
        {"holds a known copy", true, true, false, false, true, SyncStatus::synced},
        {"knows no copy yet", false, false, false, false, true, SyncStatus::pending_download},
        // The folder is the user's: the missing copy was deleted.
        {"holds the user's files, not the known copy", true, false, true, false, true, SyncStatus::pending_delete},
        {"a copy of another site's folder holding this site's file", true, true, false, true, true,
         SyncStatus::synced},
        {"empty where a copy should be", true, false, false, false, false, SyncStatus::synced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSite kit;
        auto item = kit.synced_item(7, "photo.jpg", "p");
        if (!c.copy_known) {
            item.local_hash.reset();
            item.sync_status = SyncStatus::pending_download;
        }
        kit.save(item);
        if (!c.copy_present)
            fs::remove(kit.root / "photo.jpg");
        if (c.other_file)
            write_file(kit.root / "album" / "mine.jpg", "m");
        if (c.foreign_marker) {
            ASSERT_TRUE(write_folder_marker(kit.root, new_uuid()));
        }

        auto scanned = scan_local_folder(*kit.state, kit.site.id);
        EXPECT_EQ(scanned.has_value(), c.marked);
        if (!c.marked) {
            EXPECT_EQ(scanned.error().kind, ErrorKind::MissingFolder);
        }
        auto store = kit.state->store.lock();
        EXPECT_EQ((*store)->get_site(kit.site.id)->folder_marked, c.marked);
        EXPECT_EQ(read_folder_marker(kit.root, kit.site.id),
                  c.marked ? FolderMarker::mine : (c.foreign_marker ? FolderMarker::other : FolderMarker::none));
        EXPECT_EQ((*store)->get_item(kit.site.id, item.id)->sync_status, c.status);
    }
}

} // namespace
} // namespace orbisle::testing
