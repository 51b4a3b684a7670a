/*
 * Checks that a scan of a site's sync folder leaves the hash a fresh read of each file would give,
 * and that a scan with nothing to do writes nothing to the database. The fixture wraps the scan,
 * counts database changes, reopens the database and drops the folder's watch so that the next scan
 * walks. One test applies random edits and compares the stored items with the disk after each
 * step; the others pin single cases. Where a test expects a stored hash to be trusted, it must
 * sleep past the racy window between the last edit and the scan that takes the hash.
 */
#include "sync/local_scan.hpp"

#include "sync/downloads.hpp"
#include "sync/local_hashes.hpp"
#include "sync/remote.hpp"
#include "support/site_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace orbisle::testing {
namespace {

// Long enough for a hash taken after it to be trusted on the next scan.
void leave_the_racy_window()
{
    // A hash taken sooner after the file's last change is not relied on, so the next scan reads
    // the file again and a test that counts writes or reads could not tell the two cases apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

class LocalHashesTest : public SiteTest {
protected:
    // The assertion returns from this helper only. After a failed scan the calling test goes on,
    // which is why the random test asks HasFailure() at the end of each step.
    void scan(const std::function<void()>& after_walk = [] {})
    {
        // The hook runs between the walk and the storing of its results, while the store lock is
        // free, so it may edit files and rows as another command would.
        auto result = scan_local_folder_with(*state, site.id, after_walk);
        ASSERT_TRUE(result) << result.error().message;
    }

    // A scan that walks the whole folder, as after a restart, must find
    // nothing the scans before it missed.
    void expect_a_full_walk_to_change_nothing(const std::string& step)
    {
        // Both snapshots must be taken before the scan below, since they stand for what the
        // earlier scans concluded.
        const auto stored = items();
        const auto logged = events().size();
        // Without its watch the scan has no reports to go by and must look at the whole folder. A
        // change the reports had missed would now show up as a changed item or a new event.
        state->folder_watches.drop(site.id);
        scan();
        EXPECT_EQ(items(), stored) << step;
        EXPECT_EQ(events().size(), logged) << step;
    }

    // Only the difference between two readings means anything. Take a new first reading after
    // restart(), because the count is asked of the Store then in use.
    std::int64_t writes()
    {
        auto store = state->store.lock();
        return (*store)->change_count();
    }

    // A new connection to the same database, as after a restart.
    void restart()
    {
        // The old context goes first, so its connection is closed before the same data folder is
        // opened again. Its folder watches go with it, so the next scan starts with a new watch.
        state.reset();
        auto store = Store::open(dir.path() / "data");
        auto http = HttpClient::create("Orbisle test");
        ASSERT_TRUE(store && http);
        state = std::make_unique<Context>(std::move(*store), std::move(*http),
                                           std::make_unique<MemoryCredentialStore>());
    }

    // Every file of the folder (below it too, but not in Trash or hidden
    // folders) has an item whose local hash is the hash of its bytes read
    // now, and every item's file is in the folder.
    void expect_hashes_as_if_read_now(const std::string& step)
    {
        // The loop proves that each file has a correct item. Comparing the count with the number
        // of items afterwards proves the other direction, that no item is left without a file.
        std::size_t files = 0;
        for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator();
             ++entry) {
            const fs::path name = entry->path().filename();
            // Only a Trash directly in the root is passed over; a folder of that name deeper down
            // is walked. Recursion has to be switched off before the iterator moves on, or it
            // would already have gone in.
            if (entry->is_directory() && (name.native().starts_with('.') || entry->path() == root / "Trash")) {
                entry.disable_recursion_pending();
                continue;
            }
            if (!entry->is_regular_file() || !is_importable_name(name))
                continue;
            ++files;
            auto store = state->store.lock();
            auto item = (*store)->find_item_by_local_path(site.id, path_text(entry->path()));
            // The outer value is false when the lookup fails, the inner one when there is no row
            // for the path.
            ASSERT_TRUE(item && *item) << step << ": no item for " << entry->path();
            EXPECT_EQ((*item)->local_hash, *hash_file(entry->path())) << step << ": " << entry->path();
            EXPECT_EQ((*item)->filesize, fs::file_size(entry->path())) << step;
        }
        EXPECT_EQ(items().size(), files) << step;
    }
};

// Truncating and writing keeps the same inode, so another hard link to the file sees the new bytes
// too. There is no O_CREAT, so the file must already exist.
void overwrite_in_place(const fs::path& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Sets access and modification time; UTIME_NOW and UTIME_OMIT work as nanosecond values. The
// kernel moves the change time to now whatever is passed, so an edit with its old times put back
// still leaves a trace in the file's status.
void set_times(const fs::path& path, const struct timespec& atime, const struct timespec& mtime)
{
    const struct timespec times[2] = {atime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// On failure this records a test failure and returns a zeroed structure, so the caller does not
// stop here.
struct stat stat_of(const fs::path& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

// Each seed starts from an empty folder and takes 60 steps. A step makes one random change, may
// sleep, restart or run a scan with an edit in the middle, then runs a plain scan and compares the
// result with the disk.
TEST_F(LocalHashesTest, RandomEditsGiveTheHashesOfReadingEveryFile)
{
    // In the places below, the empty path means the root and is listed twice, so two picks in five
    // fall there. The folder z/y is not listed: fill() can create it, but no file in it is picked
    // for a direct edit.
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.png", "d.gif"};
    // Where files live: the folder itself and folders that come and go.
    const std::vector<fs::path> places = {"", "", "x", "x/y", "z"};
    const std::vector<fs::path> folders = {"x", "z"};
    const fs::path outside = dir.path() / "outside";
    // Counts on across the seeds, so each folder put under outside gets an unused name and the
    // rename never meets a folder already there.
    int moved = 0;
    fs::create_directories(outside);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fixed seed repeats the same picks in the same build, so the seed and step in a failure
        // message are enough to run it again.
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Same-length contents, so most edits keep the size.
        auto bytes = [&] {
            // Sixteen letters from a to c give 3^16, about 43 million, texts. Two edits in a row
            // therefore hardly ever produce the same bytes.
            std::string text(16, ' ');
            for (auto& c : text)
                c = static_cast<char>('a' + pick(3));
            return text;
        };
        auto some_file = [&] { return root / places[pick(places.size())] / names[pick(names.size())]; };
        auto fill = [&](const fs::path& folder) {
            // Relies on write_file creating missing folders. One file goes into the folder and one
            // into its subfolder y, so a move or deletion always takes a nested folder along.
            write_file(folder / names[pick(names.size())], bytes());
            write_file(folder / "y" / names[pick(names.size())], bytes());
        };
        // What another program (or command) may do while a scan runs.
        auto edit_during_the_scan = [&] {
            // The file may already have been looked at by the walk or may not exist at all, so the
            // scan running now need not reflect this edit. The plain scan after it must.
            const fs::path path = some_file();
            switch (pick(3)) {
            case 0:
                if (fs::exists(path))
                    fs::remove(path);
                break;
            case 1:
                write_file(path, bytes());
                break;
            default: {
                // The hook takes the store lock itself and holds it to the end of this block, so
                // it can only run while the scan has let go of it.
                auto store = state->store.lock().value();
                if (auto item = *store->find_item_by_local_path(site.id, path_text(path))) {
                    ASSERT_TRUE(store->delete_item(site.id, item->id));
                }
                break;
            }
            }
        };
        for (const auto& name : names)
            write_file(root / name, bytes());
        scan();

        for (int step = 0; step < 60; ++step) {
            const fs::path path = some_file();
            const fs::path other = some_file();
            const fs::path folder = root / folders[pick(folders.size())];
            const fs::path other_folder = root / folders[pick(folders.size())];
            // The file to edit exists from here on, but it may be new and have no row yet. The
            // other file may be missing, or be this very file.
            if (!fs::exists(path))
                write_file(path, bytes());
            const auto before = stat_of(path);
            std::string what;
            switch (pick(13)) {
            case 0:
                what = "rewritten in place, same size";
                overwrite_in_place(path, bytes());
                break;
            case 1:
                // With size and modification time as before, a scan that compared only those two
                // would keep the old hash.
                what = "rewritten in place with its old times put back";
                overwrite_in_place(path, bytes());
                set_times(path, before.st_atim, before.st_mtim);
                break;
            case 2:
                what = "touched";
                set_times(path, {0, UTIME_NOW}, {0, UTIME_NOW});
                break;
            case 3: {
                what = "renamed over by a temporary file";
                // The temporary file sits in the same folder, so the rename replaces the target in
                // one step. The path then has a different inode with the old times, and the hidden
                // name is gone before the scan.
                const fs::path temporary = path.parent_path() / ".incoming";
                write_file(temporary, bytes());
                set_times(temporary, before.st_atim, before.st_mtim);
                fs::rename(temporary, path);
                break;
            }
            case 4: {
                what = "copied over from another file, times preserved";
                // Leaving early here, as in the folder cases below, makes the step one without
                // this edit. The checks still run, and the text then names an edit that was not
                // made.
                if (!fs::exists(other))
                    break;
                const auto source = stat_of(other);
                // The source is read before the target is truncated, so this also works when both
                // are the same file.
                overwrite_in_place(path, read_file(other));
                set_times(path, source.st_atim, source.st_mtim);
                break;
            }
            case 5:
                what = "grown";
                // The extra character makes 17 bytes out of the usual 16, so the size alone can
                // give this edit away.
                overwrite_in_place(path, bytes() + "!");
                break;
            case 6:
                what = "deleted";
                fs::remove(path);
                break;
            case 7:
                what = "a new folder with a folder in it, both with files: " + folder.filename().string();
                fill(folder);
                break;
            case 8:
                what = "its folder moved out";
                // Moves x, x/y or z with all its contents, never the root itself. The picked file
                // goes along, and its item has to go with the next scan.
                if (path.parent_path() != root)
                    fs::rename(path.parent_path(), outside / std::to_string(++moved));
                break;
            case 9: {
                what = "a folder moved in: " + folder.filename().string();
                if (fs::exists(folder))
                    break;
                const fs::path incoming = outside / std::to_string(++moved);
                // The files are written before the folder comes in, so inside the sync folder
                // there is only the arrival of a folder to notice, not the writing of its files.
                fill(incoming);
                fs::rename(incoming, folder);
                break;
            }
            case 10:
                what = "a folder renamed: " + folder.filename().string() + " to " + other_folder.filename().string();
                // Picking the same folder twice also does nothing, since the target then exists.
                if (fs::exists(folder) && !fs::exists(other_folder))
                    fs::rename(folder, other_folder);
                break;
            case 11:
                what = "a folder deleted: " + folder.filename().string();
                fs::remove_all(folder);
                break;
            default: {
                // Another command changed the file's row, not the file.
                auto store = state->store.lock().value();
                auto item = *store->find_item_by_local_path(site.id, path_text(path));
                // There is no row when the file was only created at the start of this step.
                if (!item) {
                    what = "left alone";
                } else if (pick(2) == 0) {
                    what = "its row forgotten by another command";
                    ASSERT_TRUE(store->delete_item(site.id, item->id));
                } else {
                    what = "its row given another hash by another command";
                    // No file ever holds this text, so the hash is surely wrong. The scan has to
                    // put it right although nothing happened to the file.
                    item->local_hash = hash_bytes("another");
                    ASSERT_TRUE(store->save_item(*item));
                }
                break;
            }
            }
            if (pick(4) == 0)
                leave_the_racy_window();
            // The change above then happened while no watch was running, so only a walk can find
            // it.
            if (pick(10) == 0) {
                what += ", after a restart";
                restart();
            }
            if (pick(4) == 0) {
                what += ", another file edited while the scan ran";
                scan(edit_during_the_scan);
            }
            // An edit made during the previous scan may have come after its file was read, so the
            // checks below apply only after this undisturbed scan.
            scan();
            const std::string step_text = "step " + std::to_string(step) + ": " + path_text(path) + " " + what;
            expect_hashes_as_if_read_now(step_text);
            expect_a_full_walk_to_change_nothing(step_text);
            // Stops at the first bad step, since the steps after it would build on a wrong state
            // and only repeat the failure.
            if (HasFailure())
                return;
        }
        for (const auto& folder : folders)
            fs::remove_all(root / folder);
        for (const auto& name : names)
            fs::remove(root / name);
        // None of these files is linked to an attachment, so their rows are deleted outright, and
        // the next seed starts with no items.
        scan();
        ASSERT_TRUE(items().empty());
    }
}

TEST_F(LocalHashesTest, AnUnchangedScanWritesNothingAndAnEditIsStillSeen)
{
    // synced_item also puts the file on disk, with a base hash equal to its contents, so the scan
    // finds nothing to change in this item.
    auto linked = synced_item(1, "linked.jpg", "linked");
    save(linked);
    write_file(root / "local.jpg", "local");
    leave_the_racy_window();
    scan();
    const auto stored = items();

    const auto count = writes();
    scan();
    EXPECT_EQ(writes(), count);
    EXPECT_EQ(items(), stored);

    // After a restart the recorded hashes still hold.
    restart();
    // The connection is new, so the count from before the restart cannot be used for comparison.
    const auto reopened = writes();
    scan();
    EXPECT_EQ(writes(), reopened);

    // The same size, the old times put back: found all the same.
    const auto before = stat_of(root / "linked.jpg");
    overwrite_in_place(root / "linked.jpg", "LINKED");
    set_times(root / "linked.jpg", before.st_atim, before.st_mtim);
    scan();
    auto edited = item_of(1);
    EXPECT_EQ(edited->local_hash, hash_bytes("LINKED"));
    EXPECT_EQ(edited->sync_status, SyncStatus::pending_replace);

    // A file that goes takes its recorded hash with it.
    fs::remove(root / "local.jpg");
    scan();
    // Taken only after the last scan, because the lock is held to the end of the test.
    auto store = state->store.lock();
    EXPECT_FALSE(*(*store)->find_file_hash((root / "local.jpg").native()));
    EXPECT_TRUE(*(*store)->find_file_hash((root / "linked.jpg").native()));
}

TEST_F(LocalHashesTest, AFolderWithNothingReportedIsNotWalkedUntilAWalkIsDue)
{
    // A write through a hard link in another folder is the one change no
    // event of the sync folder reports.
    const fs::path path = root / "photo.jpg";
    // Both names share one inode, so the bytes, the times and the change time are the same through
    // either of them.
    const fs::path elsewhere = dir.path() / "elsewhere.jpg";
    const struct timespec keep{0, UTIME_OMIT};
    const struct timespec later{::time(nullptr) + 3600, 0};
    write_file(path, "one");
    fs::create_hard_link(path, elsewhere);
    // Changed later than now as far as the clock knows: a hash of it cannot
    // be trusted yet, so every scan reads it again.
    set_times(path, keep, later);
    scan();
    overwrite_in_place(elsewhere, "two");
    // The write has just set the modification time to now, so it is moved an hour ahead again to
    // keep the hash untrusted.
    set_times(elsewhere, keep, later);
    scan();
    EXPECT_EQ(item_named("photo.jpg")->local_hash, hash_bytes("two"));

    // Once its hash holds, a file nothing reported is not read.
    set_times(elsewhere, keep, {0, UTIME_NOW});
    // This scan runs right after the change and its hash is not yet to be trusted. The one after
    // the sleep takes a hash that holds.
    scan();
    leave_the_racy_window();
    scan();
    overwrite_in_place(elsewhere, "six");
    scan();
    // The old hash is the expected answer here: until a walk is due, a change that nothing
    // reported stays unnoticed.
    EXPECT_EQ(item_named("photo.jpg")->local_hash, hash_bytes("two"));

    // The first scan of a new watch walks; so does every scan once the
    // safety-net walk is always due.
    state->folder_watches.set_options({.full_walk_every = std::chrono::seconds(0)});
    // With an interval of zero seconds a walk is due at each scan. The write of "ten" below is
    // therefore found without dropping the watch again.
    state->folder_watches.drop(site.id);
    scan();
    EXPECT_EQ(item_named("photo.jpg")->local_hash, hash_bytes("six"));
    overwrite_in_place(elsewhere, "ten");
    scan();
    EXPECT_EQ(item_named("photo.jpg")->local_hash, hash_bytes("ten"));
}

TEST_F(LocalHashesTest, ACommandThatRanDuringTheWalkKeepsItsRows)
{
    // Three items the scan will want to change: an edited file, a deleted
    // linked file, a new file.
    auto edited = synced_item(1, "edited.jpg", "v1");
    auto deleted = synced_item(2, "deleted.jpg", "d");
    save(edited);
    save(deleted);
    write_file(root / "edited.jpg", "v2");
    fs::remove(root / "deleted.jpg");
    write_file(root / "new.jpg", "n");

    // These copies collect what the hook saves, so the rows can be compared whole after the scan.
    MediaItem edited_meanwhile = edited;
    MediaItem deleted_meanwhile = deleted;
    std::optional<MediaItem> imported;
    auto result = scan_local_folder_with(*state, site.id, [&] {
        // What other commands might have done while the lock was free: a
        // metadata edit, a download putting the deleted file back, an import
        // registering the new file.
        edited_meanwhile.alt_text = "edited meanwhile";
        edited_meanwhile.updated_at = "2030-01-01T00:00:00Z";
        save(edited_meanwhile);
        write_file(root / "deleted.jpg", "d");
        deleted_meanwhile.updated_at = "2030-01-01T00:00:00Z";
        save(deleted_meanwhile);
        auto done = import_files(*state, site.id, {path_text(root / "new.jpg")});
        ASSERT_TRUE(done) << done.error().message;
        imported = done->at(0);
    });
    ASSERT_TRUE(result) << result.error().message;

    // The walk had seen "v2" and would have made this pending_replace. That result is dropped
    // because the row changed after the walk, and the edit waits for the next scan.
    EXPECT_EQ(item_of(1), edited_meanwhile);
    EXPECT_EQ(item_of(2), deleted_meanwhile);
    ASSERT_TRUE(imported);
    EXPECT_EQ(item_named("new.jpg"), imported);
    EXPECT_EQ(items().size(), 3u);
    // The one event comes from the import. The scan adds no second one for the new file and
    // reports no removal of the file it had found missing.
    EXPECT_EQ(events(), std::vector<std::string>{"local_media_added: Added new.jpg locally"});

    // The next scan sees the edit.
    scan();
    EXPECT_EQ(item_of(1)->sync_status, SyncStatus::pending_replace);
    EXPECT_EQ(item_of(1)->alt_text, "edited meanwhile");
    EXPECT_EQ(item_of(2)->sync_status, SyncStatus::synced);
}

TEST_F(LocalHashesTest, AnUnchangedRefreshWritesNothing)
{
    const auto kept = wp.add_media({.filename = "kept.jpg", .relative_path = "2026/03/kept.jpg", .bytes = "k"});
    const auto binned = wp.add_media({.filename = "binned.jpg", .relative_path = "2026/03/binned.jpg", .bytes = "b"});
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    for (auto id : {kept, binned})
        ASSERT_TRUE(download_item(*state, *item_of(id)));
    auto media = *wp.media(binned);
    // Marks the attachment as trashed on the WordPress side; the next refresh has to carry that
    // over to the item.
    media.status = "trash";
    wp.add_media(media);
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(binned)->sync_status, SyncStatus::trashed);
    leave_the_racy_window();
    // This extra refresh takes the hashes after the racy window, so the one counted below has
    // nothing left to record.
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    const auto stored = items();

    const auto count = writes();
    auto listed = refresh_remote_media(*state, site.id);
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(writes(), count);
    EXPECT_EQ(*listed, stored);
    EXPECT_EQ(item_of(kept)->sync_status, SyncStatus::synced);

    // A local edit is still found by the next refresh.
    const auto path = root / "kept.jpg";
    const auto before = stat_of(path);
    overwrite_in_place(path, "K");
    set_times(path, before.st_atim, before.st_mtim);
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    EXPECT_EQ(item_of(kept)->local_hash, hash_bytes("K"));
    EXPECT_EQ(item_of(kept)->sync_status, SyncStatus::pending_replace);
}

TEST_F(LocalHashesTest, KnownFileHashRecordsAndThenTrustsOnlyAnUnchangedFile)
{
    const auto path = root / "photo.jpg";
    write_file(path, "one");
    leave_the_racy_window();
    // The function works on the store it is handed, so the lock can be kept for the whole test.
    auto store = state->store.lock().value();
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("one"));
    const auto recorded = *store->find_file_hash(path.native());
    ASSERT_TRUE(recorded);
    const auto count = store->change_count();
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("one"));
    EXPECT_EQ(store->change_count(), count);

    // The path now leads to another file of the same three-byte size while the record for "one"
    // still exists. Trusting the record by path and size would return the wrong hash.
    fs::rename(path, root / "old.jpg");
    write_file(path, "two");
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("two"));
    fs::remove(path);
    EXPECT_FALSE(known_file_hash(*store, path));
}

} // namespace
} // namespace orbisle::testing
