#include "sync/local_scan.hpp"

#include "sync/downloads.hpp"
#include "sync/local_hashes.hpp"
#include "sync/remote.hpp"
#include "support/site_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace orbisle::testing {
namespace {

// Long enough for a hash taken after it to be trusted on the next scan.
void leave_the_racy_window()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

class LocalHashesTest : public SiteTest {
protected:
    void scan()
    {
        auto result = scan_local_folder(*state, site.id);
        ASSERT_TRUE(result) << result.error().message;
    }

    std::int64_t writes()
    {
        auto store = state->store.lock();
        return (*store)->change_count();
    }

    // A new connection to the same database, as after a restart.
    void restart()
    {
        state.reset();
        auto store = Store::open(dir.path() / "data");
        auto http = HttpClient::create("Orbisle test");
        ASSERT_TRUE(store && http);
        state = std::make_unique<Context>(std::move(*store), std::move(*http),
                                           std::make_unique<MemoryCredentialStore>());
    }

    // Every file of the folder has an item whose local hash is the hash of
    // its bytes read now, and every item's file is in the folder.
    void expect_hashes_as_if_read_now(const std::string& step)
    {
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(root)) {
            if (!entry.is_regular_file() || !is_importable_name(entry.path().filename()))
                continue;
            ++files;
            auto store = state->store.lock();
            auto item = (*store)->find_item_by_local_path(site.id, path_text(entry.path()));
            ASSERT_TRUE(item && *item) << step << ": no item for " << entry.path();
            EXPECT_EQ((*item)->local_hash, *hash_file(entry.path())) << step << ": " << entry.path();
            EXPECT_EQ((*item)->filesize, fs::file_size(entry.path())) << step;
        }
        EXPECT_EQ(items().size(), files) << step;
    }
};

void overwrite_in_place(const fs::path& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

void set_times(const fs::path& path, const struct timespec& atime, const struct timespec& mtime)
{
    const struct timespec times[2] = {atime, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct stat stat_of(const fs::path& path)
{
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
}

TEST_F(LocalHashesTest, RandomEditsGiveTheHashesOfReadingEveryFile)
{
    const std::vector<std::string> names = {"a.jpg", "b.jpg", "c.png", "d.gif"};
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Same-length contents, so most edits keep the size.
        auto bytes = [&] {
            std::string text(16, ' ');
            for (auto& c : text)
                c = static_cast<char>('a' + pick(3));
            return text;
        };
        for (const auto& name : names)
            write_file(root / name, bytes());
        scan();

        for (int step = 0; step < 40; ++step) {
            const fs::path path = root / names[pick(names.size())];
            const fs::path other = root / names[pick(names.size())];
            const auto before = stat_of(path);
            std::string what;
            switch (pick(7)) {
            case 0:
                what = "rewritten in place, same size";
                overwrite_in_place(path, bytes());
                break;
            case 1:
                what = "rewritten in place with its old times put back";
                overwrite_in_place(path, bytes());
                set_times(path, before.st_atim, before.st_mtim);
                break;
            case 2:
                what = "touched";
                set_times(path, {0, UTIME_NOW}, {0, UTIME_NOW});
                break;
            case 3: {
                what = "renamed over by a new file";
                const fs::path temporary = root / ".incoming";
                write_file(temporary, bytes());
                set_times(temporary, before.st_atim, before.st_mtim);
                fs::rename(temporary, path);
                break;
            }
            case 4: {
                what = "copied over from another file, times preserved";
                const auto source = stat_of(other);
                overwrite_in_place(path, read_file(other));
                set_times(path, source.st_atim, source.st_mtim);
                break;
            }
            case 5:
                what = "grown";
                overwrite_in_place(path, bytes() + "!");
                break;
            default:
                what = "left alone";
                break;
            }
            if (pick(4) == 0)
                leave_the_racy_window();
            if (pick(10) == 0) {
                what += ", after a restart";
                restart();
            }
            scan();
            expect_hashes_as_if_read_now("step " + std::to_string(step) + ": " + path.filename().string() + " "
                                         + what);
            if (HasFailure())
                return;
        }
        for (const auto& name : names)
            fs::remove(root / name);
        scan();
        ASSERT_TRUE(items().empty());
    }
}

TEST_F(LocalHashesTest, AnUnchangedScanWritesNothingAndAnEditIsStillSeen)
{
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
    auto store = state->store.lock();
    EXPECT_FALSE(*(*store)->find_file_hash((root / "local.jpg").native()));
    EXPECT_TRUE(*(*store)->find_file_hash((root / "linked.jpg").native()));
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

    EXPECT_EQ(item_of(1), edited_meanwhile);
    EXPECT_EQ(item_of(2), deleted_meanwhile);
    ASSERT_TRUE(imported);
    EXPECT_EQ(item_named("new.jpg"), imported);
    EXPECT_EQ(items().size(), 3u);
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
    media.status = "trash";
    wp.add_media(media);
    ASSERT_TRUE(refresh_remote_media(*state, site.id));
    ASSERT_EQ(item_of(binned)->sync_status, SyncStatus::trashed);
    leave_the_racy_window();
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
    auto store = state->store.lock().value();
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("one"));
    const auto recorded = *store->find_file_hash(path.native());
    ASSERT_TRUE(recorded);
    const auto count = store->change_count();
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("one"));
    EXPECT_EQ(store->change_count(), count);

    fs::rename(path, root / "old.jpg");
    write_file(path, "two");
    EXPECT_EQ(known_file_hash(*store, path), hash_bytes("two"));
    fs::remove(path);
    EXPECT_FALSE(known_file_hash(*store, path));
}

} // namespace
} // namespace orbisle::testing
