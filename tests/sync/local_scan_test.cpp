/*
 * Checks what a scan of a site's sync folder and an import of files do to the stored items, the
 * activity log and the disk. Most tests put files and rows in place, scan, and read the rows and
 * events back; a fake WordPress stands in where remote state matters. An item's status follows
 * from comparing three hashes: the file's, the base both sides last agreed on, and the one
 * WordPress has. A randomized test of the comparison itself needs no folder or database, and the
 * import tests build on the scan fixture.
 */
#include "sync/local_scan.hpp"

#include "sync/downloads.hpp"
#include "sync/sync_support.hpp"
#include "sync/remote.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"
#include "wp/plugin_client.hpp"
#include "support/file_access.hpp"
#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <random>
#include <type_traits>

namespace orbisle::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The scan builds an item only for a file whose item changes; whether it
// does must agree with building the item and comparing it, over stored
// items that are a scan's own result with up to two fields disturbed.
TEST(ChangedLocalItem, AgreesWithBuildingTheItemAndComparing)
{
    // The seed is fixed, so a failing round comes up again in the next run of the same build.
    std::mt19937 random(20261215);
    // Works for any indexable list with a size, which must not be empty because of the modulo.
    const auto pick = [&](const auto& options) { return options[random() % options.size()]; };
    // An ordinary name, an upper-case extension, and a file without an extension in a subfolder,
    // so that values derived from the path differ between rounds.
    const std::vector<std::string> paths = {"/sync/site/a.jpg", "/sync/site/b.PNG", "/sync/site/x/c"};
    const std::vector<std::string> texts = {"", "h1", "h2", "/sync/site/a.jpg", "a.jpg", "image/jpeg",
                                            "2026-01-01T00:00:00Z"};
    const std::vector<std::optional<std::string>> maybe_texts = {std::nullopt, "h1", "h2", "/sync/site/a.jpg",
                                                                 "a.jpg", "image/jpeg", "2026-01-01T00:00:00Z"};
    Site site;
    site.id = "site-a";
    site.local_root = "/sync/site";

    // Sets one field to a value of its kind, often one the file has.
    const auto disturb = [&](MediaItem& item) {
        // Picks the field by its index and then visits the whole field list to reach it. A field
        // added to that list is covered here without further changes.
        const std::size_t chosen = random() % media_item_field_count;
        for_each_media_item_field([&](std::size_t index, const auto& field) {
            if (index != chosen)
                return;
            auto& value = item.*field.member;
            using T = std::remove_cvref_t<decltype(value)>;
            // The field's type decides which list of values fits. Types not named here get either
            // their empty value or 1, so a field of a new type must be constructible from 1 or
            // have its own branch.
            if constexpr (std::is_same_v<T, std::string>)
                value = pick(texts);
            else if constexpr (std::is_same_v<T, std::optional<std::string>>)
                value = pick(maybe_texts);
            else if constexpr (std::is_same_v<T, SyncStatus>)
                value = pick(all_words<SyncStatus>());
            else if constexpr (std::is_same_v<T, std::optional<SyncStatus>>)
                value = random() % 3 == 0 ? std::nullopt : std::optional(pick(all_words<SyncStatus>()));
            else
                value = random() % 2 == 0 ? T{} : T{1};
        });
    };

    // Agreement alone would prove little if nearly all rounds gave the same answer, so both
    // outcomes are counted.
    int changed = 0;
    int unchanged = 0;
    for (int round = 0; round < 20000; ++round) {
        const fs::path path = pick(paths);
        const std::string rel = relative_path_of(site.local_root, path).value();
        // The hashes h1 and h2 are also among the texts above, so a disturbed field can end up
        // equal to the file's own value by chance.
        LocalFileFacts file{path, random() % 2 ? "h1" : "h2", random() % 2 ? std::optional<std::uint64_t>(1) : 2,
                            random() % 2 ? std::optional<std::string>("2026-01-01T00:00:00Z") : std::nullopt};
        MediaItem base;
        base.id = "item";
        base.created_at = "2026-01-01T00:00:00Z";
        // Six rounds of disturbance may hit the same field more than once. This item plays the
        // earlier state from which a first scan derives the stored one.
        for (int k = 0; k < 6; ++k)
            disturb(base);
        MediaItem stored = local_item(site, file, &base, rel, "2026-02-01T00:00:00Z");
        // Zero, one or two fields are disturbed. With zero the stored item is exactly what a scan
        // produced, which is where the unchanged answers mostly come from.
        for (int k = static_cast<int>(random() % 3); k > 0; --k)
            disturb(stored);

        // Built with a later time than the stored item. That difference alone must not count as a
        // change, so the comparison below leaves the times out.
        const MediaItem built = local_item(site, file, &stored, rel, "2026-03-01T00:00:00Z");
        const auto skipped = changed_local_item(site, file, &stored, rel, "2026-03-01T00:00:00Z");
        ASSERT_EQ(skipped.has_value(), !same_apart_from_times(built, stored)) << "round " << round;
        if (skipped) {
            // When an item is returned it must equal the built one completely, times included.
            ASSERT_EQ(*skipped, built) << "round " << round;
        }
        (skipped ? changed : unchanged) += 1;
    }
    // Both answers were exercised many times.
    EXPECT_GT(changed, 1000);
    EXPECT_GT(unchanged, 1000);
}

// Runs real scans against the fixture's temporary folder and database.
class ScanTest : public SiteTest {
protected:
    std::vector<MediaItem> scan()
    {
        auto result = scan_local_folder(*state, site.id);
        // A failed scan is recorded and gives an empty list, so the test continues and its own
        // checks fail as well.
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : std::vector<MediaItem>{};
    }

    // Looks the row up by full path, which keeps files of the same name in different folders
    // apart. The result is empty when no row has that path.
    std::optional<MediaItem> item_at(const fs::path& path)
    {
        auto store = state->store.lock();
        return *(*store)->find_item_by_local_path(site.id, path_text(path));
    }
};

TEST_F(ScanTest, NewFilesBecomeLocalItemsOnceAndOnlyTrackableOnesCount)
{
    write_file(root / "photo.jpg", "p");
    write_file(root / "events" / "2024" / "a.jpg", "a");
    // This file, the three lines after it and the empty folder must leave no item: a hidden name,
    // a system file, a file in Trash and a folder without files.
    write_file(root / ".gitkeep", "");
    write_file(root / "Thumbs.db", "t");
    write_file(root / "Trash" / "old.jpg", "o");
    fs::create_directories(root / "empty folder");
    auto listed = scan();

    ASSERT_EQ(listed.size(), 2u);
    auto photo = *item_at(root / "photo.jpg");
    EXPECT_EQ(photo.sync_status, SyncStatus::pending_upload);
    EXPECT_EQ(photo.remote_path, "photo.jpg");
    EXPECT_EQ(photo.mime_type, "image/jpeg");
    EXPECT_EQ(photo.filesize, 1u);
    EXPECT_EQ(photo.local_hash, hash_bytes("p"));
    // A file known only locally has no attachment, no base hash and no conflict.
    EXPECT_FALSE(photo.wp_attachment_id || photo.file_hash || photo.conflict_state);
    EXPECT_EQ(item_at(root / "events" / "2024" / "a.jpg")->remote_path, "events/2024/a.jpg");
    auto log = events();
    EXPECT_THAT(log, ::testing::UnorderedElementsAre("local_media_added: Added photo.jpg locally",
                                                     "local_media_added: Added a.jpg locally"));
    // The files now have their rows, so a second scan must not announce them again.
    scan();
    EXPECT_EQ(events(), log);
}

TEST_F(ScanTest, FilesThatChangedOrVanishedGetTheirStatus)
{
    auto edited = synced_item(1, "edited.jpg", "v1");
    auto deleted = synced_item(2, "deleted.jpg", "d");
    auto unchanged = synced_item(3, "same.jpg", "s");
    // An item whose attachment is gone and which waits for the user's decision. An edit of its
    // file should update the hash but leave the status alone.
    auto confirm = synced_item(4, "confirm.jpg", "c");
    confirm.wp_attachment_id.reset();
    confirm.sync_status = SyncStatus::deleted_on_remote;
    // Without a local hash the file was never here, so its absence must not be read as a deletion.
    auto never_downloaded = synced_item(5, "later.jpg", "l");
    never_downloaded.local_hash.reset();
    never_downloaded.sync_status = SyncStatus::pending_download;
    for (const auto& item : {edited, deleted, unchanged, confirm, never_downloaded})
        save(item);
    // synced_item had put the file on disk; an item not yet downloaded has none.
    fs::remove(root / "later.jpg");
    write_file(root / "local.jpg", "local only");
    // Gives local.jpg its row. Without this scan its later removal would leave nothing to notice.
    scan();

    write_file(root / "edited.jpg", "v2");
    write_file(root / "confirm.jpg", "c2");
    fs::remove(root / "deleted.jpg");
    fs::remove(root / "local.jpg");
    auto before = events();
    scan();

    EXPECT_EQ(item_named("edited.jpg")->sync_status, SyncStatus::pending_replace);
    EXPECT_EQ(item_named("same.jpg")->sync_status, SyncStatus::synced);
    auto still = *item_named("confirm.jpg");
    EXPECT_EQ(still.sync_status, SyncStatus::deleted_on_remote);
    EXPECT_EQ(still.local_hash, hash_bytes("c2"));
    auto gone = *item_named("deleted.jpg");
    EXPECT_EQ(gone.sync_status, SyncStatus::pending_delete);
    // What described the local file is cleared, while the base hash stays, so the item still
    // records what both sides last agreed on.
    EXPECT_FALSE(gone.local_hash || gone.local_modified_at);
    EXPECT_EQ(gone.file_hash, hash_bytes("d"));
    // A file that was never in WordPress leaves nothing to delete there, so its row goes at once
    // instead of waiting as pending_delete.
    EXPECT_FALSE(item_named("local.jpg"));
    EXPECT_EQ(item_named("later.jpg")->sync_status, SyncStatus::pending_download);

    auto log = events();
    EXPECT_THAT(events_since(before), ::testing::UnorderedElementsAre(
                                          "local_media_removed: local.jpg was removed locally",
                           "local_delete_detected: deleted.jpg was removed locally and is waiting for WordPress "
                           "trash confirmation"));
    // The deletion is already recorded in the status, so it is not logged a second time.
    scan();
    EXPECT_EQ(events().size(), log.size());
}

TEST_F(ScanTest, LocalStillAtBaseWhileWordPressMovedOnWaitsForADownload)
{
    auto item = synced_item(1, "photo.jpg", "base");
    // The file still equals the base and only the WordPress hash differs, so the change is on the
    // remote side alone and the answer is a download.
    item.remote_hash = hash_bytes("newer in WordPress");
    save(item);
    scan();
    EXPECT_EQ(item_named("photo.jpg")->sync_status, SyncStatus::pending_download);
}

// A file still at its base is no local edit, whatever WordPress holds: an
// item waiting for a WordPress edit to download stays pending_download, so
// in mode push (remote pulse: refresh and upload; local pulse: scan and
// upload; nothing downloads) the old file never goes over the edit.
TEST_F(ScanTest, AWordPressEditSurvivesThePushPulses)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "first version"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::synced);

    // Only the bytes in WordPress change. The file on disk and the base hash both stay at "first
    // version".
    wp.set_media_bytes(id, "edited in WordPress");
    ASSERT_TRUE(refresh_remote_media(*state, site.id)); // remote pulse
    EXPECT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);
    ASSERT_TRUE(upload_pending(*state, site.id));
    ASSERT_TRUE(scan_local_folder(*state, site.id)); // local pulse
    // This is the point where the scan could go wrong: the file differs from what WordPress holds,
    // yet it equals the base and so is no edit.
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    ASSERT_TRUE(upload_pending(*state, site.id));

    EXPECT_EQ(wp.media(id)->bytes, "edited in WordPress");
}

// A file the user puts at the path reserved for an attachment not yet
// downloaded (here by renaming) is not an edit of that attachment: the scan
// does not make it pending_replace, and no upload replaces the WordPress
// file with it.
TEST_F(ScanTest, AFileAtTheReservedPathOfAnUndownloadedAttachmentDoesNotReplaceIt)
{
    // The refresh creates a row with a local path but downloads nothing, so the path is taken
    // while no file is there.
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "only in WordPress"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::pending_download);

    write_file(root / "other.jpg", "a different picture");
    fs::rename(root / "other.jpg", root / "photo.jpg");
    ASSERT_TRUE(scan_local_folder(*state, site.id));
    EXPECT_NE(item_of(id)->sync_status, SyncStatus::pending_replace);
    (void)upload_pending(*state, site.id);

    // Whether the upload reported success does not matter here. What counts is that neither side's
    // bytes were replaced.
    EXPECT_EQ(wp.media(id)->bytes, "only in WordPress");
    EXPECT_EQ(read_file(root / "photo.jpg"), "a different picture");
}

TEST_F(ScanTest, AcceptedDifferenceLastsUntilTheFileChanges)
{
    auto item = synced_item(1, "photo.jpg", "mine");
    item.remote_hash = hash_bytes("theirs");
    item.sync_status = SyncStatus::ignored;
    // The remembered status and both hashes describe the difference as it was accepted. The item
    // stays ignored while the file and WordPress still match those hashes.
    item.ignored_status = SyncStatus::pending_replace;
    item.ignored_local_hash = hash_bytes("mine");
    item.ignored_remote_hash = hash_bytes("theirs");
    item.ignored_at = "2026-01-01T00:00:00Z";
    save(item);
    scan();
    EXPECT_EQ(item_named("photo.jpg")->sync_status, SyncStatus::ignored);

    write_file(root / "photo.jpg", "mine, edited");
    scan();
    auto after = *item_named("photo.jpg");
    // The file is now "mine, edited", the base "mine" and WordPress "theirs". Both sides differ
    // from the base, so accepting the old difference gives way to a conflict.
    EXPECT_EQ(after.sync_status, SyncStatus::conflict);
    EXPECT_FALSE(after.ignored_status || after.ignored_local_hash || after.ignored_remote_hash || after.ignored_at);
}

TEST_F(ScanTest, UnscaledCompanionIsRemovedOnlyWhenItIsATrueDuplicate)
{
    struct Case {
        const char* name;
        std::string plain_content;
        bool local_only_item;
        bool removed;
    };
    // Removal needs equal bytes. Whether the plain file already has an unlinked row makes no
    // difference, but a different picture under that name must survive.
    const Case cases[] = {
        {"identical untracked file", "big", false, true},
        {"identical file of a local-only item", "big", true, true},
        {"a different picture under that name", "another picture", false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases reuse the same names, so rows and files of the previous case are cleared
        // first.
        for (const auto& item : items()) {
            auto store = state->store.lock();
            ASSERT_TRUE((*store)->delete_item(site.id, item.id));
        }
        fs::remove_all(root);
        // The folder has to be back before the scan, which otherwise fails with a missing sync
        // folder.
        fs::create_directories(root);
        save(synced_item(1, "photo-scaled.jpg", "big"));
        write_file(root / "photo.jpg", test.plain_content);
        if (test.local_only_item) {
            // Writes the same bytes to photo.jpg again and then takes the link away, leaving the
            // row of a file waiting for its first upload.
            auto local_only = synced_item(2, "photo.jpg", test.plain_content);
            local_only.wp_attachment_id.reset();
            local_only.sync_status = SyncStatus::pending_upload;
            save(local_only);
        }
        scan();

        EXPECT_EQ(fs::exists(root / "photo.jpg"), !test.removed);
        // File and row must go together: a row left behind would point at nothing, and a file left
        // behind would come back as new.
        EXPECT_EQ(item_at(root / "photo.jpg").has_value(), !test.removed);
        if (!test.removed) {
            EXPECT_EQ(item_at(root / "photo.jpg")->sync_status, SyncStatus::pending_upload);
        }
        EXPECT_TRUE(fs::exists(root / "photo-scaled.jpg"));
    }
}

// The plain-named file beside a linked -scaled item is a removable duplicate
// only while the -scaled file is on disk: once that is gone (and WordPress
// has the attachment no more), the plain file is the last copy and stays.
TEST_F(ScanTest, ThePlainFileIsKeptWhenTheScaledFileIsGone)
{
    auto id = wp.add_media({.filename = "photo-scaled.jpg", .relative_path = "2026/03/photo-scaled.jpg",
                            .bytes = "the picture"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_pending(*state, site.id));
    ASSERT_EQ(item_of(id)->sync_status, SyncStatus::synced);

    // No scan may run between this copy and the removal of the scaled file, since it would find
    // two equal files and drop the copy.
    fs::copy_file(root / "photo-scaled.jpg", root / "photo.jpg"); // the user keeps a copy
    fs::remove(root / "photo-scaled.jpg");
    wp.remove_media(id); // and WordPress no longer has it either
    ASSERT_TRUE(scan_local_folder(*state, site.id));

    ASSERT_TRUE(fs::exists(root / "photo.jpg"));
    EXPECT_EQ(read_file(root / "photo.jpg"), "the picture");
}

// The bytes are equal, but photo.jpg belongs to an attachment of its own, so it is not a leftover
// of the scaled one and must stay.
TEST_F(ScanTest, LinkedItemAtThePlainNameKeepsBothFiles)
{
    save(synced_item(1, "photo-scaled.jpg", "big"));
    save(synced_item(2, "photo.jpg", "big"));
    scan();
    EXPECT_TRUE(fs::exists(root / "photo.jpg"));
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(ScanTest, TrashedCopyOutsideTheMirrorIsDerivedLikeAnyLinkedFile)
{
    auto item = synced_item(1, "photo.jpg", "pixels");
    // The stored status says trashed, but the file lies at its normal place and equals the base.
    // The scan goes by the file and sets synced.
    item.sync_status = SyncStatus::trashed;
    save(item);
    scan();
    EXPECT_EQ(item_named("photo.jpg")->sync_status, SyncStatus::synced);
}

class ImportTest : public ScanTest {
protected:
    // Returns the result unchecked, so a test can also look at the error of an import that should
    // fail.
    Result<std::vector<MediaItem>> import(std::vector<std::string> paths)
    {
        return import_files(*state, site.id, paths);
    }
};

TEST_F(ImportTest, FolderImportCopiesImportableFilesSortedByPath)
{
    TempDir outside;
    write_file(outside / "b.jpg", "b");
    write_file(outside / "a.jpg", "a");
    write_file(outside / "sub" / "c.png", "c");
    write_file(outside / ".hidden.jpg", "h");
    auto result = import({path_text(outside.path())});
    ASSERT_TRUE(result) << result.error().message;

    std::vector<std::string> names;
    for (const auto& item : *result)
        names.push_back(item.filename);
    // The order follows the source paths, not the order of writing: b.jpg was written first, and
    // c.png comes last because it lies in sub.
    EXPECT_THAT(names, ElementsAre("a.jpg", "b.jpg", "c.png"));
    // The subfolder is not recreated; the file lands directly in the sync folder.
    EXPECT_EQ((*result)[2].local_path, path_text(root / "c.png"));
    EXPECT_EQ((*result)[2].sync_status, SyncStatus::pending_upload);
    EXPECT_EQ(read_file(outside / "a.jpg"), "a"); // copied, not moved
    EXPECT_EQ(read_file(root / "a.jpg"), "a");
    EXPECT_FALSE(fs::exists(root / ".hidden.jpg"));
    EXPECT_EQ(events().size(), 3u);
}

TEST_F(ImportTest, SameOutsideFileTwiceGetsANumberedName)
{
    TempDir outside;
    write_file(outside / "photo.jpg", "p");
    std::string source = path_text(outside / "photo.jpg");
    ASSERT_TRUE(import({source}));
    // Naming the file twice in one call counts as one import, so one item comes back. The name
    // photo.jpg was taken by the first import, hence photo-1.jpg.
    auto second = import({source, source});
    ASSERT_TRUE(second) << second.error().message;
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].local_path, path_text(root / "photo-1.jpg"));
    EXPECT_EQ(items().size(), 2u);
}

TEST_F(ImportTest, UntrackedFileInsideTheFolderIsRegisteredInPlace)
{
    write_file(root / "photo.jpg", "p");
    auto result = import({path_text(root / "photo.jpg")});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ((*result)[0].local_path, path_text(root / "photo.jpg"));
    // The file was already directly in the sync folder, so it only gets a row and is neither
    // copied nor renamed.
    EXPECT_EQ(read_file(root / "photo.jpg"), "p");
    EXPECT_THAT(events(), ElementsAre("local_media_added: Added photo.jpg locally"));

    // Moved up from a subfolder of the sync folder.
    write_file(root / "sub" / "deep.jpg", "d");
    ASSERT_TRUE(import({path_text(root / "sub" / "deep.jpg")}));
    EXPECT_TRUE(fs::exists(root / "deep.jpg"));
    // Inside the sync folder the file is moved. A copy would leave two files with the same
    // contents to track.
    EXPECT_FALSE(fs::exists(root / "sub" / "deep.jpg"));
}

TEST_F(ImportTest, ATrackedFileMovedUpByAnImportKeepsItsItem)
{
    auto item = synced_item(7, "events/a.jpg", "a");
    save(item);
    auto result = import({path_text(root / "events" / "a.jpg")});
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(result->size(), 1u);
    // The row follows the file instead of being replaced, which keeps its link to attachment 7. A
    // new row would look like a new file, and the old one like a deletion.
    EXPECT_EQ((*result)[0].id, item.id);
    EXPECT_EQ((*result)[0].local_path, path_text(root / "a.jpg"));
    EXPECT_EQ((*result)[0].sync_status, SyncStatus::synced);
    EXPECT_THAT(events(), IsEmpty());

    // A scan afterwards must find nothing to correct: one item, still linked and still synced.
    auto listed = scan_local_folder(*state, site.id);
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].sync_status, SyncStatus::synced);
    EXPECT_EQ((*listed)[0].wp_attachment_id, 7);
}

TEST_F(ImportTest, NothingImportable)
{
    TempDir outside;
    write_file(outside / ".hidden", "h");
    write_file(outside / "Thumbs.db", "t");
    // No paths at all, a folder with only unsuitable files, and a path that does not exist all end
    // in the same error.
    for (const auto& paths : {std::vector<std::string>{}, std::vector<std::string>{path_text(outside.path())},
                              std::vector<std::string>{path_text(outside / "missing.jpg")}}) {
        auto result = import(paths);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "No importable media files were found.");
    }
}

// An unplugged drive must not look like an empty folder to any command.
TEST_F(ScanTest, MissingSyncFolderFailsEveryCommandAndCreatesNothing)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "p"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    auto item = *item_of(id);
    // Puts a downloaded file and its item in place, so a command that took the missing folder for
    // an empty one would mark the file as deleted.
    ASSERT_TRUE(download_item(*state, item));
    scan();
    auto stored = items();
    auto log = events();
    fs::remove_all(root);
    // Forgets the requests of the setup, so the last check sees only those made by the commands
    // below.
    wp.clear_requests();

    TempDir outside;
    write_file(outside / "new.jpg", "n");
    const std::string expected =
        "The sync folder " + site.local_root + " is missing. Reconnect the drive or choose the folder again.";
    // Wrapped so that calls with different result types look the same to the loop; only success or
    // the error message matters.
    std::vector<std::pair<const char*, std::function<Done()>>> commands = {
        {"scan", [&]() -> Done { TRY(scan_local_folder(*state, site.id)); return {}; }},
        {"import", [&]() -> Done { TRY(import_files(*state, site.id, {path_text(outside / "new.jpg")})); return {}; }},
        {"refresh", [&]() -> Done { TRY(refresh_remote_media(*state, site.id)); return {}; }},
        {"download", [&]() -> Done { TRY(download_media(*state, site.id, item.id)); return {}; }},
        {"download pending", [&]() -> Done { TRY(download_pending(*state, site.id)); return {}; }},
    };
    for (const auto& [name, command] : commands) {
        auto result = command();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message, expected) << name;
        // Checked after each command, because one that created the folder would let the following
        // ones succeed.
        EXPECT_FALSE(fs::exists(root)) << name;
    }
    EXPECT_EQ(items(), stored);
    EXPECT_EQ(events(), log);
    // Refresh and download must notice the missing folder before they contact WordPress.
    EXPECT_THAT(wp.requests(), IsEmpty());
}

// A link that leads out of the folder would have the outside file uploaded
// and later moved or replaced; a link inside it is a file of the folder.
TEST_F(ScanTest, LinksLeadingOutOfTheFolderAreNeitherTrackedNorImported)
{
    write_file(dir / "private" / "id.jpg", "not for WordPress");
    write_file(root / "photo.jpg", "p");
    fs::create_symlink(root / "photo.jpg", root / "alias.jpg");
    fs::create_symlink(dir / "private" / "id.jpg", root / "leak.jpg");
    fs::create_directories(root / "sub");
    // A relative target counts from the link's own folder: from sub up to the sync folder, up once
    // more, then into private. Looking at the link's text alone would not show where it ends.
    fs::create_symlink(fs::path("..") / ".." / "private" / "id.jpg", root / "sub" / "leak.jpg");
    write_file(dir / "pick" / "new.jpg", "n");
    // The same kind of link inside a folder chosen for import, whose target lies outside that
    // folder.
    fs::create_symlink(dir / "private" / "id.jpg", dir / "pick" / "leak.jpg");

    scan();
    EXPECT_TRUE(item_at(root / "photo.jpg"));
    EXPECT_TRUE(item_at(root / "alias.jpg"));
    // The link inside the folder counts as a file of its own, so photo.jpg and alias.jpg make two
    // items.
    EXPECT_EQ(items().size(), 2u);

    // One import of a folder that contains such a link and of the link itself. Both are passed
    // over without failing the call, and new.jpg is still imported.
    auto imported = import_files(*state, site.id, {path_text(dir / "pick"), path_text(root / "leak.jpg")});
    ASSERT_TRUE(imported) << imported.error().message;
    ASSERT_EQ(imported->size(), 1u);
    EXPECT_EQ(imported->front().filename, "new.jpg");
    EXPECT_EQ(items().size(), 3u);
    EXPECT_EQ(read_file(dir / "private" / "id.jpg"), "not for WordPress");
    // The refused link is left where it was, not moved or replaced by a copy of its target.
    EXPECT_TRUE(fs::is_symlink(root / "leak.jpg"));
}

// Deleting the item of a link removes the link, not the file it points to.
TEST_F(ScanTest, DeletingALinksItemKeepsWhatItPointsTo)
{
    write_file(root / "photo.jpg", "the only copy");
    fs::create_symlink(root / "photo.jpg", root / "alias.jpg");
    scan();
    auto alias = *item_at(root / "alias.jpg");
    alias.sync_status = SyncStatus::deleted_on_remote;
    save(alias);

    auto deleted = delete_local_copy(*state, site.id, alias.id);
    ASSERT_TRUE(deleted) << deleted.error().message;
    // symlink_status looks at the link itself. A plain exists() follows it and would also be false
    // for a link that remained but pointed to nothing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "alias.jpg")));
    EXPECT_EQ(read_file(root / "photo.jpg"), "the only copy");
}

// Files moved into a linked Trash would leave the sync folder.
TEST_F(ScanTest, ATrashThatIsALinkIsRefusedBeforeAnythingMoves)
{
    auto id = wp.add_media({.filename = "photo.jpg", .bytes = "p"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_TRUE(download_item(*state, *item_of(id)));
    wp.clear_requests();
    PluginClient client(state->http());
    // Trashes the attachment on the WordPress side, so the refresh below has a local file it would
    // want to move into Trash.
    ASSERT_TRUE(client.trash_attachment(wp.url(), "editor", FakePluginServer::Options{}.password, id));
    fs::remove_all(root / "Trash");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", root / "Trash");

    const std::string expected = "The Trash folder in " + site.local_root +
                                 " is a link to another place. Replace it with a real folder so trashed files stay "
                                 "in the sync folder.";
    auto scanned = scan_local_folder(*state, site.id);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().message, expected);
    auto refreshed = refresh_remote_media(*state, site.id);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().message, expected);
    EXPECT_EQ(read_file(root / "photo.jpg"), "p");
    // The check has to come before the first move: photo.jpg is still in place and nothing has
    // gone through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// Only "no such file" and "not a directory" mean that a file is gone. A
// file or folder that cannot be read keeps its item as it is, is named in
// the activity log once (not at every scan), and the rest of the scan goes
// on.
TEST_F(ScanTest, FilesAndFoldersThatCannotBeReadAreNotTakenForGone)
{
    save(synced_item(1, "locked.jpg", "l"));
    save(synced_item(2, "closed/inner.jpg", "i"));
    // A file with a row but no attachment. Its row would be deleted at once if the scan took the
    // file for gone.
    local_only(root / "closed" / "draft.jpg", "d");
    const auto before = items();
    const auto log = events();
    {
        // The guards last until the end of this block, so the comparisons and the write after it
        // deal with readable files again.
        ModeBoundAccess access;
        Unreadable file(root / "locked.jpg");
        Unreadable folder(root / "closed");
        write_file(root / "new.jpg", "n");
        scan();
        // The second scan meets the same errors and must add nothing to the log.
        scan();
    }
    for (const auto& item : before)
        EXPECT_EQ(stored(item.id), item) << item.filename;
    EXPECT_EQ(item_at(root / "new.jpg")->sync_status, SyncStatus::pending_upload);
    const auto reported = events_since(log);
    const std::string denied = ": Permission denied";
    // For the closed folder the log names the folder and also each known file in it, since neither
    // of them can be checked.
    EXPECT_THAT(reported, ::testing::UnorderedElementsAre(
                              "local_media_added: Added new.jpg locally",
                              "local_media_added: Could not read " + path_text(root / "locked.jpg") + denied,
                              "local_media_added: Could not read " + path_text(root / "closed") + denied,
                              "local_media_added: Could not read " + path_text(root / "closed" / "inner.jpg") + denied,
                              "local_media_added: Could not read " + path_text(root / "closed" / "draft.jpg") + denied));

    // Readable again, the files are read as usual.
    write_file(root / "locked.jpg", "edited");
    // The bytes no longer match the base "l", so the item moves on as usual once the file can be
    // read.
    scan();
    EXPECT_EQ(item_at(root / "locked.jpg")->sync_status, SyncStatus::pending_replace);
}

// The walk stays in the user's media: not into a repository, a cache or
// thumbnails, and a named pipe, even one named like a photo, is no file.
TEST_F(ScanTest, HiddenFoldersAndPipesAreNotMedia)
{
    write_file(root / ".git" / "objects" / "ab.jpg", "x");
    write_file(root / ".thumbnails" / "large" / "t.png", "t");
    // Hidden folders are left out at any depth, not just directly in the sync folder.
    write_file(root / "album" / ".cache" / "c.jpg", "c");
    write_file(root / "album" / "real.jpg", "r");
    // Opening a named pipe for reading waits until someone writes to it, so a scan that treated it
    // as a photo would hang here.
    ASSERT_EQ(::mkfifo((root / "photo.jpg").c_str(), 0644), 0);

    scan();
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front().filename, "real.jpg");
}

// What a crash left mid-write goes with the next scan, in every folder; a
// user's file with a similar name stays.
TEST_F(ScanTest, TemporaryFilesLeftByACrashGoWithTheNextScan)
{
    // The names differ only in the identifier between prefix and suffix. The stray in Trash must
    // go too, although files there never become items.
    const std::vector<fs::path> strays = {
        root / (".orbisle-" + new_uuid() + ".tmp"),
        root / "sub" / (".orbisle-" + new_uuid() + ".tmp"),
        root / "Trash" / (".orbisle-" + new_uuid() + ".tmp"),
    };
    for (const auto& stray : strays)
        write_file(stray, "half a download");
    // Same prefix and suffix but no identifier between them, so it has to be taken for the user's
    // own file.
    write_file(root / ".orbisle-notes.tmp", "the user's");
    write_file(root / "photo.jpg", "p");

    scan();
    for (const auto& stray : strays)
        EXPECT_FALSE(fs::exists(stray)) << stray;
    EXPECT_EQ(read_file(root / ".orbisle-notes.tmp"), "the user's");
    // Only photo.jpg has an item. The user's hidden file is kept on disk but not tracked.
    EXPECT_EQ(items().size(), 1u);
}

} // namespace
} // namespace orbisle::testing
