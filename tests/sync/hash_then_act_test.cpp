// Every step that renames over, moves or deletes a user's file because of
// what its hash said acts only on the version it hashed: an editor that saves
// by writing a new file and renaming it over the old one, right after the
// engine read the file, keeps what it saved.

#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/replace.hpp"
#include "sync/trash.hpp"

#include "support/site_fixture.hpp"

#include <functional>
#include <memory>

namespace orbisle::testing {
namespace {

const std::string saved_by_editor = "saved by the editor while the engine looked";

// How an editor saves: the whole new content into a file beside the old one,
// then renamed over it.
void save_by_rename(const fs::path& path, const std::string& bytes)
{
    const fs::path temp = path.parent_path() / (".editor-" + path.filename().string());
    write_file(temp, bytes);
    fs::rename(temp, path);
}

// Calls `on_read(n)` after the n-th read of `path` by the engine (from 1),
// for as long as it returns true.
void watch_reads(const fs::path& path, std::function<bool(int)> on_read, int n = 1)
{
    run_after_next_hash_of(path, [path, on_read, n] {
        if (on_read(n))
            watch_reads(path, on_read, n + 1);
    });
}

struct Scenario {
    std::string what;
    // Sets the site up; answers the file the step will act on.
    std::function<fs::path(TestSite&)> arrange;
    // Runs the step; its failure is expected in some cases and not checked.
    std::function<void(TestSite&)> act;
};

std::vector<Scenario> scenarios()
{
    return {
        {"a download replacing a scanned file",
         [](TestSite& kit) {
             kit.linked("photo.jpg", "new in WordPress", SyncStatus::pending_download, "as scanned");
             return kit.root / "photo.jpg";
         },
         [](TestSite& kit) { (void)download_media(*kit.state, kit.site.id, kit.item_named("photo.jpg")->id); }},
        {"a refresh moving a trashed attachment's copy into the trash mirror",
         [](TestSite& kit) {
             auto item = kit.linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
             auto media = *kit.wp.media(*item.wp_attachment_id);
             media.status = "trash";
             kit.wp.add_media(media);
             return kit.root / "photo.jpg";
         },
         [](TestSite& kit) { (void)refresh_remote_media(*kit.state, kit.site.id); }},
        {"a refresh deleting the copy of an attachment deleted in WordPress",
         [](TestSite& kit) {
             kit.set_remote_delete_behavior("delete_local");
             auto item = kit.linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
             kit.linked("other.jpg", "other", SyncStatus::synced, "other");
             kit.wp.remove_media(*item.wp_attachment_id);
             // The first listing that misses it only counts the miss; the
             // step is the one that confirms it.
             EXPECT_TRUE(refresh_remote_media(*kit.state, kit.site.id));
             return kit.root / "photo.jpg";
         },
         [](TestSite& kit) { (void)refresh_remote_media(*kit.state, kit.site.id); }},
        {"a scan clearing the plain twin of a scaled image",
         [](TestSite& kit) {
             kit.linked("photo-scaled.jpg", "scaled pixels", SyncStatus::synced, "scaled pixels");
             write_file(kit.root / "photo.jpg", "scaled pixels");
             return kit.root / "photo.jpg";
         },
         [](TestSite& kit) { (void)scan_local_folder(*kit.state, kit.site.id); }},
        {"a replacement clearing away the file it was picked from",
         [](TestSite& kit) {
             kit.linked("banner.png", "old banner", SyncStatus::synced, "old banner");
             write_file(kit.root / "new.png", "new banner");
             return kit.root / "new.png";
         },
         [](TestSite& kit) {
             (void)replace_remote(*kit.state, kit.site.id, kit.item_named("banner.png")->id, kit.root / "new.png",
                                  Conversion::NotAllowed);
         }},
        {"a permanent delete taking the trash copy along",
         [](TestSite& kit) {
             auto item = kit.linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
             EXPECT_TRUE(delete_remote(*kit.state, kit.site.id, item.id));
             return kit.root / "Trash" / "photo.jpg";
         },
         [](TestSite& kit) {
             (void)delete_permanently_remote(*kit.state, kit.site.id, kit.item_named("photo.jpg")->id);
         }},
        {"removing the local copy of a file deleted in WordPress",
         [](TestSite& kit) {
             auto item = kit.local_only(kit.root / "photo.jpg", "pixels");
             item.sync_status = SyncStatus::deleted_on_remote;
             kit.save(item);
             return kit.root / "photo.jpg";
         },
         [](TestSite& kit) { (void)delete_local_copy(*kit.state, kit.site.id, kit.item_named("photo.jpg")->id); }},
    };
}

TEST(HashThenAct, AFileSavedRightAfterTheEngineReadItIsNeverTheOneReplacedMovedOrDeleted)
{
    for (const auto& scenario : scenarios()) {
        SCOPED_TRACE(scenario.what);
        // First as it runs undisturbed, to learn which read of the file is
        // the last one before the step acts: the one its decision rests on.
        int reads = 0;
        {
            TestSite kit;
            const fs::path watched = scenario.arrange(kit);
            watch_reads(watched, [&](int n) {
                reads = n;
                return true;
            });
            scenario.act(kit);
            forget_hash_actions_for(watched);
        }
        if (reads == 0) {
            ADD_FAILURE() << "the step never read the file";
            continue;
        }

        // Then with the editor saving right after that read.
        TestSite kit;
        const fs::path watched = scenario.arrange(kit);
        auto saved = std::make_shared<bool>(false);
        watch_reads(watched, [&, saved](int n) {
            if (n < reads)
                return true;
            save_by_rename(watched, saved_by_editor);
            *saved = true;
            return false;
        });
        scenario.act(kit);
        forget_hash_actions_for(watched);
        EXPECT_TRUE(*saved);
        EXPECT_EQ(on_disk(watched) ? read_file(watched) : "(no file)", saved_by_editor);
    }
}

// The two commands that delete a local copy on the user's word delete only
// content the item knows; a copy changed since is kept, and nothing is sent.
TEST_F(SiteTest, DeletingALocalCopyOnTheUsersWordKeepsContentTheItemDoesNotKnow)
{
    auto trashed = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    ASSERT_TRUE(delete_remote(*state, site.id, trashed.id));
    write_file(root / "Trash" / "photo.jpg", "edited in the trash mirror");
    wp.clear_requests();

    auto permanent = delete_permanently_remote(*state, site.id, trashed.id);
    ASSERT_FALSE(permanent);
    EXPECT_EQ(permanent.error().message,
              "The local copy of photo.jpg has changed since it was last synced, so nothing was deleted. Check the "
              "file first: move it elsewhere to keep it, or delete it yourself.");
    EXPECT_TRUE(api_requests().empty());
    EXPECT_TRUE(wp.media(*trashed.wp_attachment_id));
    EXPECT_EQ(read_file(root / "Trash" / "photo.jpg"), "edited in the trash mirror");

    auto orphan = local_only(root / "gone.jpg", "as scanned");
    orphan.sync_status = SyncStatus::deleted_on_remote;
    save(orphan);
    write_file(root / "gone.jpg", "edited after the scan");
    auto local = delete_local_copy(*state, site.id, orphan.id);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().message,
              "The local copy of gone.jpg has changed since it was last synced, so it was kept. Check the file "
              "first: move it elsewhere to keep it, or delete it yourself.");
    EXPECT_EQ(read_file(root / "gone.jpg"), "edited after the scan");
    EXPECT_TRUE(stored(orphan.id));
}

} // namespace
} // namespace orbisle::testing
