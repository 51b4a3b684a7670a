/*
 * Runs placing, trashing, deleting, atomic writing and folder walking against real files in a
 * temporary folder, with a real store beside it where items matter. One rule runs through the
 * tests: bytes that may be the last copy stay. A taken destination is not overwritten by placing
 * or moving, a file goes as a duplicate only after its contents were compared, and a failed write
 * leaves the target and no temporary file. Each test gets a fresh fixture, but steps within a test
 * build on the files left by earlier ones, so their order matters.
 */
#include "core/clock.hpp"
#include "files/atomic_write.hpp"
#include "files/hash.hpp"
#include "files/paths.hpp"
#include "files/placement.hpp"
#include "sync/item_paths.hpp"
#include "files/walk.hpp"

#include "support/file_access.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using namespace orbisle;
using orbisle::testing::ModeBoundAccess;
using orbisle::testing::read_file;
using orbisle::testing::TempDir;
using orbisle::testing::Unreadable;
using orbisle::testing::write_file;

namespace {

// Names directly inside `folder`.
std::set<std::string> names_in(const fs::path& folder)
{
    // Looks one level deep and throws if the folder cannot be listed. Comparing the whole set is
    // how the tests notice a temporary file left behind.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().native());
    return names;
}

// A site whose sync folder is <temp>/site, with a real store beside it.
class SiteFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root);
        auto opened = Store::open(dir / "data");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // store without checking it.
        ASSERT_TRUE(opened) << opened.error().message;
        store = std::move(*opened);
        site = Site{"site", "Site", "https://site.example", root.native(), "editor", std::nullopt,
                    "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"};
        ASSERT_TRUE(store->save_site(site));
    }

    // Records an item in the store and writes nothing to disk, so a test can have a name held by
    // an item, by a file, or by both. An attachment id makes the item synced; without one it is
    // still to be uploaded. A failed ASSERT leaves only this helper, and the test goes on.
    void hold(const std::string& id, const fs::path& path, std::optional<std::int64_t> attachment = std::nullopt)
    {
        MediaItem item;
        item.id = id;
        item.site_id = site.id;
        item.wp_attachment_id = attachment;
        item.local_path = path_text(path);
        item.filename = path.filename().native();
        item.sync_status = attachment ? SyncStatus::synced : SyncStatus::pending_upload;
        item.created_at = item.updated_at = "2026-01-01T00:00:00Z";
        ASSERT_TRUE(store->save_item(item));
    }

    // Looks the item up by the same path_text form that hold saved. A store error is reported as a
    // failure of its own, so it cannot pass for "no such item".
    bool has_item(const fs::path& path)
    {
        auto found = store->find_item_by_local_path(site.id, path_text(path));
        EXPECT_TRUE(found);
        return found && found->has_value();
    }

    // Comes first because root is built from it, and because members are destroyed in reverse
    // order: the store is closed before the folder it lives in is given up.
    TempDir dir;
    fs::path root = dir / "site";
    std::unique_ptr<Store> store;
    Site site;
};

// unique_local_path

using UniqueLocalPath = SiteFolder;

TEST_F(UniqueLocalPath, SkipsNamesHeldByOtherItemsOrPresentOnDisk)
{
    // Two kinds of taken name: photo.jpg is held by an item without a file, photo-1.jpg is a file
    // without an item. Both are passed over, which leaves photo-2.jpg.
    hold("other", root / "photo.jpg");
    write_file(root / "photo-1.jpg", "untracked");
    EXPECT_EQ(unique_local_path(*store, site.id, root / "photo.jpg", "mine", std::nullopt), root / "photo-2.jpg");
    // Asked on behalf of the item that holds the name, the name is free: an item does not stand in
    // its own way.
    EXPECT_EQ(unique_local_path(*store, site.id, root / "photo.jpg", "other", std::nullopt), root / "photo.jpg");

    hold("report", root / "report");
    EXPECT_EQ(unique_local_path(*store, site.id, root / "report", std::nullopt, std::nullopt), root / "report-1");

    write_file(root / "\xff\xfe.jpg", "x");
    EXPECT_EQ(unique_local_path(*store, site.id, root / "\xff\xfe.jpg", std::nullopt, std::nullopt),
              root / "media-file-1.jpg");
}

TEST_F(UniqueLocalPath, TheSourceFileItselfIsFreeButALinkIsNot)
{
    write_file(root / "a.jpg", "x");
    // The source is spelled with an extra "." and still recognised, so the file to be placed keeps
    // its name. With another source the same file is an obstacle and the number goes up.
    EXPECT_EQ(unique_local_path(*store, site.id, root / "a.jpg", std::nullopt, root / "." / "a.jpg"),
              root / "a.jpg");
    EXPECT_EQ(unique_local_path(*store, site.id, root / "a.jpg", std::nullopt, dir / "elsewhere.jpg"),
              root / "a-1.jpg");

    // A check that follows links would find nothing behind this one and hand out its name. The
    // link itself takes the name, whatever it points to.
    fs::create_symlink(dir / "outside.jpg", root / "b.jpg"); // dangling
    EXPECT_EQ(unique_local_path(*store, site.id, root / "b.jpg", std::nullopt, std::nullopt), root / "b-1.jpg");
}

TEST_F(UniqueLocalPath, GivesUpAfterAThousandCandidates)
{
    write_file(root / "p.jpg", "x");
    // p.jpg and p-1.jpg to p-999.jpg make 1000 taken names, the whole range that is tried.
    for (int n = 1; n < 1000; ++n)
        write_file(root / ("p-" + std::to_string(n) + ".jpg"), "x");
    const auto result = unique_local_path(*store, site.id, root / "p.jpg", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Could not find a free local filename for " + path_text(root / "p.jpg") + ".");
}

// place_file

using PlaceFile = SiteFolder;

TEST_F(PlaceFile, CopiesFromOutsideAndMovesFromInside)
{
    // Lies beside the sync folder, not in it, so the file belongs to the user and is copied. The
    // root passed as the third argument is what tells a copy from a move.
    const fs::path chosen = dir / "chosen.jpg";
    write_file(chosen, "outside");
    ASSERT_TRUE(place_file(chosen, root / "sub" / "chosen.jpg", root));
    EXPECT_EQ(read_file(chosen), "outside");
    EXPECT_EQ(read_file(root / "sub" / "chosen.jpg"), "outside");
    EXPECT_EQ(names_in(root / "sub"), std::set<std::string>{"chosen.jpg"}); // no temporary left

    write_file(root / "inside.jpg", "inside");
    ASSERT_TRUE(place_file(root / "inside.jpg", root / "renamed.jpg", root));
    EXPECT_FALSE(fs::exists(root / "inside.jpg"));
    EXPECT_EQ(read_file(root / "renamed.jpg"), "inside");

    // The same file: nothing to do.
    ASSERT_TRUE(place_file(root / "renamed.jpg", root / "." / "renamed.jpg", root));
    // Had the two spellings been taken for two files with equal contents, the source would have
    // been dropped as a duplicate, and the only copy with it.
    EXPECT_EQ(read_file(root / "renamed.jpg"), "inside");
}

TEST_F(PlaceFile, ExistingDestinationIsNeverOverwritten)
{
    write_file(dir / "same.jpg", "content");
    write_file(root / "same.jpg", "content");
    // Equal contents count as already placed, so the call succeeds though the destination exists.
    ASSERT_TRUE(place_file(dir / "same.jpg", root / "same.jpg", root));
    EXPECT_TRUE(fs::exists(dir / "same.jpg")); // a copy leaves the chosen file

    write_file(root / "inner.jpg", "content");
    ASSERT_TRUE(place_file(root / "inner.jpg", root / "same.jpg", root));
    EXPECT_FALSE(fs::exists(root / "inner.jpg")); // a move drops the duplicate

    write_file(dir / "new.jpg", "new");
    // Same name, other contents: the call fails before anything is touched, and both files keep
    // their bytes.
    const Done clash = place_file(dir / "new.jpg", root / "same.jpg", root);
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().message, path_text(root / "same.jpg") + " already exists with different contents.");
    EXPECT_EQ(read_file(root / "same.jpg"), "content");
    EXPECT_EQ(read_file(dir / "new.jpg"), "new");
}

TEST_F(PlaceFile, RefusesWhatIsNotAFile)
{
    fs::create_directories(dir / "folder");
    // A folder and a missing path get the same message, and neither leaves anything at the
    // destination.
    for (const fs::path& source : {dir / "folder", dir / "missing.jpg"}) {
        const Done result = place_file(source, root / "x.jpg", root);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, path_text(source) + " is not a file.");
    }
    EXPECT_FALSE(fs::exists(root / "x.jpg"));
}

// move_file

using MoveFile = SiteFolder;

TEST_F(MoveFile, IntoTheTrashMirror)
{
    const fs::path trash = root / "Trash";
    // Nothing to move is a success without a path, not an error; an error would not compare equal
    // to nullopt.
    EXPECT_EQ(move_file(root / "missing.jpg", trash / "missing.jpg"), std::nullopt);

    write_file(root / "a.jpg", "a");
    EXPECT_EQ(move_file(root / "a.jpg", trash / "a.jpg"), trash / "a.jpg");
    EXPECT_EQ(read_file(trash / "a.jpg"), "a");
    EXPECT_FALSE(fs::exists(root / "a.jpg"));

    // A different file already in the trash keeps its name.
    write_file(root / "a.jpg", "other a");
    // The returned path is where the file really went, which need not be the one asked for: a.jpg
    // holds "a", not "other a", so the next number is used.
    EXPECT_EQ(move_file(root / "a.jpg", trash / "a.jpg"), trash / "a-1.jpg");
    EXPECT_EQ(read_file(trash / "a.jpg"), "a");
    EXPECT_EQ(read_file(trash / "a-1.jpg"), "other a");

    // An identical one makes the move a deletion of the source.
    write_file(root / "a.jpg", "a");
    // The result names the file that was in the trash before, since its bytes equal the source's
    // and no second copy is made.
    EXPECT_EQ(move_file(root / "a.jpg", trash / "a.jpg"), trash / "a.jpg");
    EXPECT_FALSE(fs::exists(root / "a.jpg"));
    EXPECT_EQ(names_in(trash), (std::set<std::string>{"a.jpg", "a-1.jpg"}));
}

// A source goes as a duplicate only while it and the file that stays are
// still the versions whose equal hashes made it one: an editor that saves
// either of them, by renaming a new version over it, right after it was read
// keeps both files.
TEST_F(MoveFile, ADuplicateGoesOnlyWhileBothFilesAreTheVersionsHashed)
{
    struct Case {
        std::string what;
        bool move;        // move_file, or place_file
        bool save_source; // the editor saves the source, or the file that stays
    };
    // Both functions are tried with both files, as each must check the source and the file that
    // stays before it deletes.
    for (const auto& c : std::vector<Case>{{"place_file, source saved", false, true},
                                           {"place_file, kept file saved", false, false},
                                           {"move_file, source saved", true, true},
                                           {"move_file, kept file saved", true, false}}) {
        SCOPED_TRACE(c.what);
        const fs::path source = root / "inner.jpg";
        const fs::path kept = root / "Trash" / "same.jpg";
        write_file(source, "content");
        write_file(kept, "content");
        const fs::path saved = c.save_source ? source : kept;
        // Puts the save between the hashing of the file and the removal of the source. The rename
        // gives the path a new file with other bytes, so the hash just taken no longer speaks for
        // what is there.
        run_after_next_hash_of(saved, [saved] {
            write_file(saved.parent_path() / ".editor.tmp", "saved by the editor");
            fs::rename(saved.parent_path() / ".editor.tmp", saved);
        });
        // The two functions return different types, so the error of a move is carried over into
        // one result that the checks below share. Left as it is, it means success and fails the
        // assertion.
        Done result;
        if (c.move) {
            auto moved = move_file(source, kept);
            if (!moved)
                result = std::unexpected(moved.error());
        } else {
            result = place_file(source, kept, root);
        }
        // The next case uses the same paths, so an action that did not run here must not be left
        // to fire there.
        forget_hash_actions_for(saved);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, path_text(saved.filename()) +
                                              " changed on disk while it was being checked; it was left as it is.");
        // Whichever file was saved holds the editor's bytes and the other its old ones: nothing
        // was deleted and nothing was put back.
        EXPECT_EQ(read_file(source), c.save_source ? "saved by the editor" : "content");
        EXPECT_EQ(read_file(kept), c.save_source ? "content" : "saved by the editor");
        fs::remove(source);
        fs::remove(kept);
    }
}

TEST_F(MoveFile, GivesUpWhenEveryTrashNameIsTaken)
{
    const fs::path trash = root / "Trash";
    write_file(trash / "p.jpg", "old");
    // Each of the 1000 names holds "old", so none matches the source and could be taken for its
    // duplicate. The search then ends in an error with the source still in place.
    for (int n = 1; n < 1000; ++n)
        write_file(trash / ("p-" + std::to_string(n) + ".jpg"), "old");
    write_file(root / "p.jpg", "new");
    const auto result = move_file(root / "p.jpg", trash / "p.jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Could not find a free trash filename for " + path_text(trash / "p.jpg") + ".");
    EXPECT_EQ(read_file(root / "p.jpg"), "new");
}

// Unscaled companions

using Unscaled = SiteFolder;

TEST_F(Unscaled, ClearKeepsLinkedFilesAndRemovesTheRest)
{
    // Called without a scaled file, the attachment decides: an item linked to one keeps its file,
    // while a local item or an untracked file gives way.
    const struct {
        const char* name;
        std::optional<std::int64_t> attachment; // of the item holding it
        bool held;
        UnscaledOutcome outcome;
    } cases[] = {
        {"linked.jpg", 7, true, UnscaledOutcome::kept},
        {"local-only.jpg", std::nullopt, true, UnscaledOutcome::removed},
        {"untracked.jpg", std::nullopt, false, UnscaledOutcome::removed},
    };
    for (const auto& c : cases) {
        const fs::path path = root / c.name;
        write_file(path, "x");
        if (c.held)
            hold(c.name, path, c.attachment);
        EXPECT_EQ(clear_unscaled_path(*store, site.id, path), c.outcome) << c.name;
        const bool kept = c.outcome == UnscaledOutcome::kept;
        EXPECT_EQ(fs::exists(path), kept) << c.name;
        // The item goes with its file, so the store is not left pointing at a path that was
        // cleared. The untracked file had no item to begin with.
        EXPECT_EQ(has_item(path), kept && c.held) << c.name;
    }
    // Removed means that the path is free, so a file that was not there counts as well.
    EXPECT_EQ(clear_unscaled_path(*store, site.id, root / "missing.jpg"), UnscaledOutcome::removed);
}

TEST_F(Unscaled, WithTheScaledFileOnlyATrueDuplicateGoes)
{
    write_file(root / "photo-scaled.jpg", "pixels");
    write_file(root / "same.jpg", "pixels");
    write_file(root / "different.jpg", "another picture");
    write_file(root / "last-copy.jpg", "pixels");
    hold("different", root / "different.jpg");
    const auto scaled = root / "photo-scaled.jpg";

    // Given the scaled file, contents decide instead. This item has no attachment and would lose
    // its file in the test above; here its picture differs from the scaled one, so file and item
    // stay.
    EXPECT_EQ(clear_unscaled_path(*store, site.id, root / "different.jpg", scaled), UnscaledOutcome::kept);
    EXPECT_TRUE(fs::exists(root / "different.jpg"));
    EXPECT_TRUE(has_item(root / "different.jpg"));

    EXPECT_EQ(clear_unscaled_path(*store, site.id, root / "same.jpg", scaled), UnscaledOutcome::removed);
    EXPECT_FALSE(fs::exists(root / "same.jpg"));

    // With the scaled file gone the plain one is the last copy.
    EXPECT_EQ(clear_unscaled_path(*store, site.id, root / "last-copy.jpg", root / "gone-scaled.jpg"),
              UnscaledOutcome::kept);
    EXPECT_TRUE(fs::exists(root / "last-copy.jpg"));
}

TEST_F(Unscaled, RemoveUnscaledFileTakesTheLockItselfAndRemovesOnlyADuplicate)
{
    write_file(root / "photo.jpg", "scaled");
    write_file(root / "photo-scaled.jpg", "scaled");
    write_file(root / "art.jpg", "a different picture the user saved later");
    write_file(root / "art-scaled.jpg", "scaled art");
    write_file(root / "other.jpg", "x");
    // Four items, one outcome each: photo.jpg equals its scaled file and goes, art.jpg holds
    // another picture, kept.jpg has no scaled file left beside it, and other.jpg has no "-scaled"
    // name from which a companion could be derived.
    MediaItem scaled;
    scaled.local_path = path_text(root / "photo-scaled.jpg");
    scaled.local_hash = hash_bytes("scaled");
    MediaItem art;
    art.local_path = path_text(root / "art-scaled.jpg");
    art.local_hash = hash_bytes("scaled art");
    MediaItem gone;
    gone.local_path = path_text(root / "kept-scaled.jpg");
    write_file(root / "kept.jpg", "scaled art"); // its scaled file is gone: the last copy
    MediaItem plain;
    plain.local_path = path_text(root / "other.jpg");
    plain.local_hash = hash_bytes("x");

    // Takes over the fixture's store, so hold and has_item cannot be used from here on.
    StoreLock lock(std::move(store));
    // The lock is not held here, since each call takes it and gives it back. A call that finds
    // nothing to remove succeeds too, so the files below show what was done.
    for (const auto* item : {&plain, &scaled, &art, &gone})
        ASSERT_TRUE(remove_unscaled_file(lock, site, *item));
    EXPECT_FALSE(fs::exists(root / "photo.jpg"));
    EXPECT_TRUE(fs::exists(root / "photo-scaled.jpg"));
    EXPECT_TRUE(fs::exists(root / "art.jpg"));
    EXPECT_TRUE(fs::exists(root / "kept.jpg"));
    EXPECT_TRUE(fs::exists(root / "other.jpg"));
    EXPECT_TRUE(lock.lock()); // released again
}

// remove_file_in_root

using RemoveFileInRoot = SiteFolder;

TEST_F(RemoveFileInRoot, DeletesOnlyInsideTheFolder)
{
    write_file(root / "sub" / "a.jpg", "a");
    ASSERT_TRUE(remove_file_in_root(site, root / "sub" / "a.jpg"));
    EXPECT_FALSE(fs::exists(root / "sub" / "a.jpg"));
    // A file that is already gone is what the caller wanted, so deleting again succeeds.
    EXPECT_TRUE(remove_file_in_root(site, root / "sub" / "a.jpg")); // already gone

    write_file(dir / "outside.txt", "keep me");
    fs::create_symlink(dir / "outside.txt", root / "link.jpg");
    // With this link, root / "escape" / "outside.txt" reads like a path inside the folder but
    // leads out of it.
    fs::create_symlink(dir.path(), root / "escape");
    // The first three begin with the root when read as text and still end outside it, so a check
    // on the text alone would let them through. The last is the folder itself, which is not a file
    // inside it.
    for (const fs::path& path : {root / "link.jpg", root / "escape" / "outside.txt",
                                 root / ".." / "outside.txt", fs::path(dir / "outside.txt"), root}) {
        const Done result = remove_file_in_root(site, path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error().message, "Refusing to delete a file outside the selected local folder.") << path;
    }
    EXPECT_EQ(read_file(dir / "outside.txt"), "keep me");
    EXPECT_TRUE(fs::exists(root));
}

TEST_F(RemoveFileInRoot, WorksWhenTheRootItselfIsALink)
{
    fs::create_directory_symlink(root, dir / "root-link");
    Site linked = site;
    // Root and file are both spelled through the link. Resolving only one of them would make the
    // file look as if it lay outside its own folder.
    linked.local_root = (dir / "root-link").native();
    write_file(root / "a.jpg", "a");
    ASSERT_TRUE(remove_file_in_root(linked, dir / "root-link" / "a.jpg"));
    EXPECT_FALSE(fs::exists(root / "a.jpg"));
}

// write_file_atomically

class AtomicWriteTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path target = dir / "photo.jpg";
};

TEST_F(AtomicWriteTest, ReplacesTheTargetAndReportsItsHash)
{
    write_file(target, "old");
    // The expected hash is that of the new bytes, not of the file being replaced; the text beside
    // it is the error reported when they differ.
    const auto written = write_file_atomically(
        target, "new", {.expected = ExpectedHash{hash_bytes("new"), "mismatch"}});
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, hash_bytes("new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.jpg"});

    const auto nested = write_file_atomically(dir / "a" / "b.jpg", "x");
    ASSERT_TRUE(nested);
    EXPECT_EQ(read_file(dir / "a" / "b.jpg"), "x");
}

// A file that replaces another keeps who may read and write it (a file the
// user made private stays private) and its group; set-id bits do not carry
// over to bytes that came from elsewhere.
TEST_F(AtomicWriteTest, AReplacedFileKeepsItsPermissionsAndGroup)
{
    // A group other than the process's own that it may give files to: any,
    // for root; otherwise one of its supplementary groups, if it has one.
    std::optional<gid_t> group;
    if (::geteuid() == 0) {
        group = 4242;
    } else {
        // The first getgroups call only asks for the number. It returns -1 on failure, which the
        // cast would turn into a huge size, hence the clamp to 0. The second call fills the list,
        // and the resize fits it to what was really returned.
        std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
        groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
        for (const gid_t g : groups)
            if (g != ::getegid())
                group = g;
    }
    struct Case {
        mode_t before;
        mode_t after;
    };
    // 0444 shows that a read-only target can be replaced: a rename needs write access to the
    // folder, not to the file. 06755 loses both set-id bits and keeps 0755.
    for (const auto& c : {Case{0600, 0600}, Case{0640, 0640}, Case{0755, 0755}, Case{0444, 0444},
                          Case{06755, 0755}}) {
        // Shows the mode in decimal, so 0600 appears as 384.
        SCOPED_TRACE(std::to_string(c.before));
        write_file(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
        if (group) {
            // An owner of -1 leaves the owner as it is and changes only the group.
            ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), *group), 0);
        }
        ASSERT_TRUE(write_file_atomically(target, "new"));
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(read_file(target), "new");
        // The mask keeps the permission, set-id and sticky bits and drops the file type, which
        // st_mode holds as well.
        EXPECT_EQ(info.st_mode & 07777, c.after);
        if (group) {
            EXPECT_EQ(info.st_gid, *group);
        }
        // The next round writes the file afresh. An ordinary user could not open the one left by
        // the 0444 case for writing.
        fs::remove(target);
    }
}

TEST_F(AtomicWriteTest, AnyFailureLeavesTheTargetAndNoTemporaryFile)
{
    write_file(target, "user's edit");
    std::vector<std::string> seen_during_check;
    // One case for each stage at which a write can fail: while the bytes arrive, when their hash
    // is checked, in the caller's last check, and when the target exists but must be kept. The
    // checks in the loop are the same for all of them.
    const struct {
        const char* name;
        ByteSource source;
        AtomicWrite options;
        std::string message;
    } cases[] = {
        {"hash mismatch", [](const ByteSink& sink) { return sink("bytes"); },
         {.expected = ExpectedHash{hash_bytes("other"), "Downloaded file did not match."}},
         "Downloaded file did not match."},
        {"refused before replace", [](const ByteSink& sink) { return sink("bytes"); },
         {.before_replace =
              [&](const fs::path& t) -> Done {
                  // Runs when the new bytes are complete but not yet in place, so the listing
                  // shows the target and the temporary file side by side.
                  for (const auto& name : names_in(t.parent_path()))
                      seen_during_check.push_back(name);
                  return fail("photo.jpg changed on disk since the last scan; the download was not applied.");
              }},
         "photo.jpg changed on disk since the last scan; the download was not applied."},
        {"source failed midway",
         [](const ByteSink& sink) -> Done {
             // TRY hands a failure of the sink on. The bytes already written must go when the
             // source fails after them.
             TRY(sink("first half"));
             return fail("connection reset");
         },
         {}, "connection reset"},
        {"existing kept", [](const ByteSink& sink) { return sink("bytes"); },
         {.existing = ExistingTarget::Keep}, "File exists"},
    };
    for (const auto& c : cases) {
        const auto result = write_file_atomically(target, c.source, c.options);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().message, c.message) << c.name;
        EXPECT_EQ(read_file(target), "user's edit") << c.name;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.jpg"}) << c.name;
    }
    // The verified temporary file sat beside the target under a hidden name.
    ASSERT_EQ(seen_during_check.size(), 2u);
    const auto temp = std::ranges::find_if(seen_during_check, [](const auto& n) { return n != "photo.jpg"; });
    ASSERT_NE(temp, seen_during_check.end());
    EXPECT_TRUE(is_atomic_write_temp_name(*temp));
    // The name must be refused for import, or a scan during a write would take the half-made file
    // for new media.
    EXPECT_FALSE(is_importable_name(*temp));
}

TEST_F(AtomicWriteTest, APreparedWriteTouchesTheTargetOnlyWhenCommitted)
{
    write_file(target, "old");
    const ByteSource source = [](const ByteSink& sink) { return sink("new"); };
    {
        // The hash is known and checked before the target is touched. Leaving this block without a
        // commit drops the temporary file, which is the second name counted here.
        auto dropped = prepare_file_write(target, source, {.expected = ExpectedHash{hash_bytes("new"), "mismatch"}});
        ASSERT_TRUE(dropped) << dropped.error().message;
        EXPECT_EQ(dropped->hash(), hash_bytes("new"));
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.jpg"});

    auto prepared = prepare_file_write(target, source);
    ASSERT_TRUE(prepared);
    // Moved around (as into a list of fetched files), it is still one file.
    PreparedWrite moved = std::move(*prepared);
    const auto committed = moved.commit();
    ASSERT_TRUE(committed) << committed.error().message;
    EXPECT_EQ(*committed, hash_bytes("new"));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.jpg"});
    // A prepared write can be committed once: by now its temporary file has become the target.
    EXPECT_FALSE(moved.commit());
}

TEST_F(AtomicWriteTest, CopyReadsTheSourceInPieces)
{
    // Three full reads and a last one of five bytes, so the copy and its hash cover more than one
    // piece.
    std::string big(3 * hash_read_size + 5, 'q');
    write_file(dir / "source.bin", big);
    const auto copied = copy_file_atomically(target, dir / "source.bin");
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, hash_bytes(big));
    EXPECT_EQ(read_file(target), big);

    const auto missing = copy_file_atomically(dir / "x.jpg", dir / "missing.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
}

// walk_files

TEST(WalkFiles, ListsEverythingButDoesNotEnterLinkedFolders)
{
    TempDir dir;
    const fs::path root = dir / "site";
    write_file(root / "a.jpg", "a");
    write_file(root / ".hidden.jpg", "h");
    write_file(root / "Thumbs.db", "t");
    write_file(root / "albums" / "2024" / "b.jpg", "b");
    write_file(dir / "elsewhere" / "c.jpg", "c");
    fs::create_directory_symlink(dir / "elsewhere", root / "linked");

    const auto paths = walk_files(root);
    const std::set<fs::path> found(paths.begin(), paths.end());
    const std::set<fs::path> expected = {root,
                                         root / "a.jpg",
                                         root / ".hidden.jpg",
                                         root / "Thumbs.db",
                                         root / "albums",
                                         root / "albums" / "2024",
                                         root / "albums" / "2024" / "b.jpg",
                                         root / "linked"};
    EXPECT_EQ(found, expected);
    // The set would hide a path listed twice, so the number of entries is compared too.
    EXPECT_EQ(paths.size(), expected.size());
    EXPECT_EQ(paths.front(), root);
    // Depth first: a folder comes before what it holds.
    const auto at = [&](const fs::path& p) { return std::ranges::find(paths, p) - paths.begin(); };
    EXPECT_LT(at(root / "albums"), at(root / "albums" / "2024"));
    EXPECT_LT(at(root / "albums" / "2024"), at(root / "albums" / "2024" / "b.jpg"));

    std::vector<std::string> importable;
    // The walk lists hidden files and Thumbs.db as well, so leaving them out falls to whoever uses
    // its result. The linked folder drops out here because it is no regular file.
    for (const auto& path : paths)
        if (fs::is_regular_file(path) && is_importable_name(path.filename()))
            importable.push_back(path.filename().native());
    std::ranges::sort(importable);
    EXPECT_EQ(importable, (std::vector<std::string>{"a.jpg", "b.jpg"}));

    // Without a folder there is not even an entry for the root, which otherwise comes first.
    EXPECT_TRUE(walk_files(dir / "missing").empty());

    // The same walk tells which entries are links without another look.
    std::set<fs::path> links;
    for (const auto& entry : walk_entries(root))
        if (entry.is_link)
            links.insert(entry.path);
    EXPECT_EQ(links, std::set<fs::path>{root / "linked"});
}

// The walk stays in the user's media: no program's hidden folder (a
// repository, a cache, thumbnails), no named pipe, socket or device. Hidden
// files are listed: the scan removes its own leftovers among them.
TEST(WalkFiles, StaysOutOfHiddenFoldersAndLeavesOutWhatIsNoFile)
{
    TempDir dir;
    const fs::path root = dir / "site";
    write_file(root / "a.jpg", "a");
    write_file(root / ".hidden.jpg", "h");
    write_file(root / ".git" / "objects" / "x.jpg", "x");
    write_file(root / "sub" / ".cache" / "y.jpg", "y");
    write_file(root / "sub" / "b.jpg", "b");
    // The pipe and the socket get ordinary picture names, so only their type can keep them out of
    // the list.
    ASSERT_EQ(::mkfifo((root / "pipe.jpg").c_str(), 0644), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (root / "socket.jpg").string();
    // sun_path is a short fixed array. The strict comparison leaves room for the ending zero,
    // which the zeroed struct already holds.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
    // Binding creates the socket's file, and closing the descriptor does not remove it, so the
    // walk still meets it.
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(listening);

    const auto paths = walk_files(root);
    EXPECT_EQ(std::set<fs::path>(paths.begin(), paths.end()),
              (std::set<fs::path>{root, root / "a.jpg", root / ".hidden.jpg", root / "sub", root / "sub" / "b.jpg"}));
}

// A folder that cannot be listed is named, and the walk goes on.
TEST(WalkFiles, NamesTheFoldersItCannotList)
{
    TempDir dir;
    const fs::path root = dir / "site";
    write_file(root / "closed" / "inner.jpg", "i");
    write_file(root / "open" / "b.jpg", "b");
    ModeBoundAccess access;
    // Lasts to the end of the test, so the last look_at below still meets a closed folder, and it
    // is destroyed before the temporary folder is.
    Unreadable closed(root / "closed");

    std::vector<WalkProblem> problems;
    const auto entries = walk_entries(root, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, root / "closed");
    EXPECT_EQ(problems[0].error, std::errc::permission_denied);
    // The problem in one folder is reported on the side and does not cost the entries of its
    // neighbour, in whatever order the two are visited.
    EXPECT_TRUE(std::ranges::any_of(entries, [&](const WalkedEntry& entry) { return entry.path == root / "open" / "b.jpg"; }));

    // Nothing at a path is told from a path that cannot be looked at.
    EXPECT_EQ(look_at(root / "open" / "b.jpg").presence, Presence::present);
    EXPECT_EQ(look_at(root / "open" / "gone.jpg").presence, Presence::absent);
    // A path below a plain file cannot exist, so it counts as absent. Behind a closed folder the
    // answer is unknown, because a file that cannot be seen must not be taken for a deleted one.
    EXPECT_EQ(look_at(root / "open" / "b.jpg" / "below-a-file").presence, Presence::absent);
    EXPECT_EQ(look_at(root / "closed" / "inner.jpg").presence, Presence::unknown);
}

} // namespace

// Links in the sync folder

TEST_F(RemoveFileInRoot, ALinkGoesAndWhatItPointsToStays)
{
    write_file(root / "photo.jpg", "the only copy");
    fs::create_symlink(root / "photo.jpg", root / "alias.jpg");
    fs::create_directories(root / "sub");
    // A relative link is resolved from the folder it lies in, here root / "sub", so it leads to
    // the same photo.jpg.
    fs::create_symlink(fs::path("..") / "photo.jpg", root / "sub" / "relative.jpg");

    for (const fs::path& link : {root / "alias.jpg", root / "sub" / "relative.jpg"}) {
        SCOPED_TRACE(link);
        // Both links lead to a file inside the folder, so they may be deleted. Deleting the
        // resolved path instead would take the photo and leave the link.
        ASSERT_TRUE(remove_file_in_root(site, link));
        // symlink_status looks at the link itself; a plain exists would follow it and report on
        // the photo.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(read_file(root / "photo.jpg"), "the only copy");
    }
}

TEST(WalkFiles, TellsLinksThatLeadOutOfTheFolder)
{
    TempDir dir;
    const fs::path root = dir / "site";
    write_file(root / "inside.jpg", "i");
    write_file(root / "sub" / "deep.jpg", "d");
    write_file(dir / "outside.jpg", "o");
    fs::create_symlink(root / "inside.jpg", root / "to-inside.jpg");
    fs::create_symlink(fs::path("..") / "inside.jpg", root / "sub" / "relative-inside.jpg");
    fs::create_symlink(dir / "outside.jpg", root / "to-outside.jpg");
    // From root / "sub" two steps up lead to the temporary folder, so this is the same outside.jpg
    // as above.
    fs::create_symlink(fs::path("..") / ".." / "outside.jpg", root / "sub" / "relative-outside.jpg");
    fs::create_symlink(root / "missing.jpg", root / "dangling.jpg");
    fs::create_directory_symlink(root, root / "to-root");
    // Made before its target, which the next line creates, so by the time of the checks this link
    // does not dangle and must be told apart by its components.
    fs::create_directory_symlink(dir / "site-2", root / "to-prefix-twin"); // "site-2" is not inside "site"
    write_file(dir / "site-2" / "x.jpg", "x");

    // Only links can count as leading outside. A dangling one does although its target's path lies
    // in the folder, and so does a link to the folder itself, which is not something inside it.
    const struct {
        fs::path path;
        bool outside;
    } cases[] = {
        {root / "inside.jpg", false},
        {root / "sub" / "deep.jpg", false},
        {root / "to-inside.jpg", false},
        {root / "sub" / "relative-inside.jpg", false},
        {root / "to-outside.jpg", true},
        {root / "sub" / "relative-outside.jpg", true},
        {root / "dangling.jpg", true},
        {root / "to-root", true},
        {root / "to-prefix-twin", true},
        {dir / "outside.jpg", false}, // not a link: whether to take it is not this rule's business
    };
    for (const auto& c : cases)
        EXPECT_EQ(links_outside(c.path, root), c.outside) << c.path;
}

// Temporary files left by a crash

TEST(StrayTempFiles, OnlyUnheldTemporaryFilesOfThisProgramGo)
{
    TempDir dir;
    const std::string uuid = new_uuid();
    std::string upper = uuid;
    // std::toupper is undefined for negative values, which a plain char may have, hence the
    // unsigned parameter.
    std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });

    const fs::path stray = dir / (".orbisle-" + uuid + ".tmp");
    write_file(stray, "half a download");
    EXPECT_TRUE(remove_if_stray_temp_file(stray));
    EXPECT_FALSE(fs::exists(stray));

    // Names like it, and things that are not plain files, are the user's.
    write_file(dir / "target.jpg", "pointed to");
    // Each name misses the pattern in one respect: no id, upper-case letters, no leading dot, a
    // further extension, another ending. The last two have a fitting name but are a folder and a
    // link.
    const std::vector<fs::path> kept = {
        dir / ".orbisle-notes.tmp",
        dir / (".orbisle-" + upper + ".tmp"),
        dir / ("orbisle-" + uuid + ".tmp"),
        dir / (".orbisle-" + uuid + ".tmp.jpg"),
        dir / (".orbisle-" + new_uuid() + ".temp"),
        dir / "sub" / (".orbisle-" + new_uuid() + ".tmp"), // a folder of that name
        dir / (".orbisle-" + new_uuid() + ".tmp"),          // a link of that name
    };
    // Writes the first five of the seven. The last two are made below by their index, so a new
    // entry belongs before them and moves the numbers 5 and 6.
    for (std::size_t i = 0; i + 2 < kept.size(); ++i)
        write_file(kept[i], "user's");
    fs::create_directories(kept[5]);
    fs::create_symlink(dir / "target.jpg", kept[6]);
    for (const auto& path : kept) {
        EXPECT_FALSE(remove_if_stray_temp_file(path)) << path;
        // Asks about the link itself, so removing it would be noticed even though its target still
        // exists.
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
    }
    EXPECT_EQ(read_file(dir / "target.jpg"), "pointed to");
}

TEST(StrayTempFiles, AWriteInProgressKeepsItsTemporaryFile)
{
    TempDir dir;
    const fs::path target = dir / "photo.jpg";
    std::vector<fs::path> seen;
    // The source is called in the middle of the write, which lets the test act as a scan at a
    // moment when the temporary file exists and is only half filled.
    const ByteSource source = [&](const ByteSink& sink) -> Done {
        TRY(sink("first half, "));
        // A scan runs while the write is still going.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (is_atomic_write_temp_name(entry.path().filename().native())) {
                seen.push_back(entry.path());
                // The name fits the pattern, so only the hold that the running write has on the
                // file can save it. Removing it here would lose the download before it reaches the
                // target.
                EXPECT_FALSE(remove_if_stray_temp_file(entry.path()));
                EXPECT_TRUE(fs::exists(entry.path()));
            }
        return sink("second half");
    };
    const auto written = write_file_atomically(target, source);
    ASSERT_TRUE(written) << written.error().message;
    // Shows that the loop in the source really met the temporary file; without this the checks in
    // it could pass by never running.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(read_file(target), "first half, second half");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"photo.jpg"});
}
