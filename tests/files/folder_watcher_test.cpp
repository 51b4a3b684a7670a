/*
 * Runs a FolderWatcher on real folders in a temporary directory and compares what it reports with
 * expected text. Tests change files, call take_changes, turn the answer into one line with
 * text_of, and confirm it with mark_synced, which decides what the next look still owes. Intervals
 * are tested by passing time points in, so nothing sleeps. Scenarios that need a lower watch limit
 * or mounts run in a child process with its own namespaces and hand back a problem as text. The
 * last test checks the file system rule by itself, without a watcher.
 */
#include "files/folder_watcher.hpp"
#include "files/folder_watcher_linux.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace orbisle;
using orbisle::testing::TempDir;
using orbisle::testing::write_file;
using namespace std::chrono_literals;

namespace {

using Clock = FolderWatcher::Clock;

// One line per look: "full walk: <reason>", "nothing", or the paths, as
// "entries a b; new c; gone d".
std::string text_of(const FolderChanges& changes)
{
    // A full walk hides the three lists, so a test that expects one says nothing about which paths
    // came with it.
    if (changes.full_walk)
        return std::string("full walk: ") + full_walk_reason_text(*changes.full_walk);
    std::string text;
    // Paths keep the order the watcher gave them, so the expected strings check order too. With
    // entries a.jpg and b.jpg and gone sub, the first call makes "entries a.jpg b.jpg" and the
    // last adds "; gone sub"; the empty list between them leaves no trace.
    auto list = [&](const char* label, const std::vector<fs::path>& paths) {
        if (paths.empty())
            return;
        text += text.empty() ? label : std::string("; ") + label;
        for (const auto& path : paths)
            text += " " + path.string();
    };
    list("entries", changes.entries);
    list("new", changes.new_folders);
    list("gone", changes.gone_folders);
    return text.empty() ? "nothing" : text;
}

// Changes the timestamps and leaves the content alone. A failed ASSERT leaves only this helper,
// not the test that called it.
void touch(const fs::path& path)
{
    // With UTIME_NOW in the nanoseconds field the kernel ignores the seconds, so the zeros do not
    // set the file to 1970.
    const struct timespec now[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), now, 0), 0) << path;
}

// The watches the kernel holds for this process.
std::size_t kernel_watches()
{
    // An inotify descriptor's fdinfo has one "inotify wd:" line per watch, and other descriptors
    // have none. The sum covers the whole process, so it equals one watcher's count only while no
    // other inotify instance is open.
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);)
            count += line.starts_with("inotify wd:");
    }
    return count;
}

// Members are built in the order declared and destroyed in reverse: root and outside need dir to
// exist first, and the watcher is gone before dir is.
class FolderWatcherTest : public ::testing::Test {
protected:
    // Table tests also call this by hand after removing both folders. Trash exists before the
    // watcher starts, so it never shows up as new, but it does count as a watched folder.
    void SetUp() override
    {
        fs::create_directories(root / "Trash");
        fs::create_directories(outside);
    }

    // Starts watching and confirms the first look's full walk, as the
    // first scan would.
    void start(WatchOptions options = {}, Clock::time_point now = Clock::now())
    {
        // On a later round of a table test this replaces the watcher of the round before, which is
        // still alive while its folders are being removed.
        watcher = FolderWatcher::start(root, options, now);
        ASSERT_EQ(text_of(watcher->take_changes(now)), "full walk: first look");
        watcher->mark_synced();
    }

    // A look that a scan dealt with.
    std::string look(Clock::time_point now = Clock::now())
    {
        // The answer is held by value, so it can still be turned into text after the confirmation.
        // Tests about unconfirmed looks call take_changes themselves instead.
        auto changes = watcher->take_changes(now);
        watcher->mark_synced();
        return text_of(changes);
    }

    TempDir dir;
    fs::path root = dir / "library";
    fs::path outside = dir / "elsewhere";
    std::optional<FolderWatcher> watcher;
};

TEST_F(FolderWatcherTest, ALookNamesWhereTheFolderChanged)
{
    using Step = std::function<void(const fs::path& root, const fs::path& outside)>;
    // A null step is skipped. A row that sets then must set then_expected as well, because a
    // string is compared with it.
    const struct {
        const char* name;
        Step before; // before the watcher starts
        Step act;
        const char* expected;
        Step then = nullptr; // a second round, after the first look
        const char* then_expected = nullptr;
    } cases[] = {
        {"nothing happens", nullptr, nullptr, "nothing"},
        {"a new file", nullptr, [](auto& r, auto&) { write_file(r / "a.jpg", "a"); }, "entries a.jpg"},
        {"a file edited in place", [](auto& r, auto&) { write_file(r / "a.jpg", "a"); },
         [](auto& r, auto&) { write_file(r / "a.jpg", "b"); }, "entries a.jpg"},
        {"a file touched", [](auto& r, auto&) { write_file(r / "a.jpg", "a"); },
         [](auto& r, auto&) { touch(r / "a.jpg"); }, "entries a.jpg"},
        {"a file renamed", [](auto& r, auto&) { write_file(r / "a.jpg", "a"); },
         [](auto& r, auto&) { fs::rename(r / "a.jpg", r / "b.jpg"); }, "entries a.jpg b.jpg"},
        {"a file deleted", [](auto& r, auto&) { write_file(r / "a.jpg", "a"); },
         [](auto& r, auto&) { fs::remove(r / "a.jpg"); }, "entries a.jpg"},
        {"a hidden temporary file renamed into place", nullptr,
         [](auto& r, auto&) {
             // Unlike the plain rename above, which names both the old and the new path, the
             // hidden source name must be left out here.
             write_file(r / ".part", "c");
             fs::rename(r / ".part", r / "c.jpg");
         },
         "entries c.jpg"},
        {"hidden files and what is in hidden folders", [](auto& r, auto&) { fs::create_directory(r / ".cache"); },
         [](auto& r, auto&) {
             // Covers three places: a hidden file in the root, a file in a hidden folder that
             // existed at the start, and a hidden folder that appears later with a subfolder.
             write_file(r / ".DS_Store", "x");
             write_file(r / ".cache" / "thumb.jpg", "x");
             fs::create_directories(r / ".git" / "objects");
         },
         "nothing"},
        {"files in a subfolder and in the trash mirror",
         [](auto& r, auto&) {
             // No step creates sub, so the rows rely on write_file making missing parent folders.
             write_file(r / "sub" / "x.jpg", "x");
             write_file(r / "Trash" / "y.jpg", "y");
         },
         [](auto& r, auto&) {
             // sub is written first but Trash is expected first: the list follows the paths, where
             // an uppercase T sorts before a lowercase s, not the time of the events.
             write_file(r / "sub" / "x.jpg", "X");
             write_file(r / "Trash" / "y.jpg", "Y");
         },
         "entries Trash/y.jpg sub/x.jpg"},
        // Files land in a new folder before its watch can exist: the whole
        // folder is to be walked, and it is watched from then on.
        {"a new nested folder filled at once", nullptr,
         [](auto& r, auto&) {
             // Both n and n/m are new, yet just the topmost is named, since walking it covers what
             // lies below. The second round writes into n/m to show that the inner folder got a
             // watch too.
             write_file(r / "n" / "m" / "a.jpg", "a");
             write_file(r / "n" / "b.jpg", "b");
         },
         "new n", [](auto& r, auto&) { write_file(r / "n" / "m" / "c.jpg", "c"); }, "entries n/m/c.jpg"},
        {"a folder moved in", [](auto&, auto& o) { write_file(o / "tree" / "deep" / "a.jpg", "a"); },
         [](auto& r, auto& o) { fs::rename(o / "tree", r / "tree"); }, "new tree",
         [](auto& r, auto&) { write_file(r / "tree" / "deep" / "b.jpg", "b"); }, "entries tree/deep/b.jpg"},
        {"a folder moved out", [](auto& r, auto&) { write_file(r / "sub" / "deep" / "a.jpg", "a"); },
         [](auto& r, auto& o) { fs::rename(r / "sub", o / "sub"); }, "gone sub",
         [](auto&, auto& o) {
             // An inotify watch stays with the directory when it is moved, so these writes would
             // still raise events if the watcher had kept its watches on sub or sub/deep.
             write_file(o / "sub" / "deep" / "b.jpg", "b");
             write_file(o / "sub" / "c.jpg", "c");
         },
         "nothing"},
        {"a folder renamed", [](auto& r, auto&) { write_file(r / "sub" / "deep" / "a.jpg", "a"); },
         [](auto& r, auto&) { fs::rename(r / "sub", r / "renamed"); }, "new renamed; gone sub",
         [](auto& r, auto&) { write_file(r / "renamed" / "deep" / "b.jpg", "b"); }, "entries renamed/deep/b.jpg"},
        {"a folder deleted and made again", [](auto& r, auto&) { write_file(r / "sub" / "deep" / "a.jpg", "a"); },
         [](auto& r, auto&) { fs::remove_all(r / "sub"); }, "gone sub",
         [](auto& r, auto&) { write_file(r / "sub" / "x.jpg", "x"); }, "new sub"},
        {"a folder replaced by a file of its name", [](auto& r, auto&) { write_file(r / "sub" / "a.jpg", "a"); },
         [](auto& r, auto&) {
             // One path lands in two lists: the folder is gone, and a file that needs reading now
             // has its name.
             fs::remove_all(r / "sub");
             write_file(r / "sub", "file");
         },
         "entries sub; gone sub"},
        // A link is an entry like a file; what it leads to is not watched.
        {"a link to a folder", nullptr, [](auto& r, auto& o) { fs::create_directory_symlink(o, r / "link"); },
         "entries link", [](auto&, auto& o) { write_file(o / "a.jpg", "a"); }, "nothing"},
    };
    // The checks use EXPECT, so one failing row does not stop the others, and the trace adds the
    // row's name to the failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove_all(outside);
        // The framework calls SetUp once for the whole test, not once per row, so the folders have
        // to be made again here.
        SetUp();
        if (c.before)
            c.before(root, outside);
        // What the before step made falls under the first look's full walk, which start confirms,
        // so it must not appear in the looks below.
        start();
        if (c.act)
            c.act(root, outside);
        EXPECT_EQ(look(), c.expected);
        if (c.then) {
            c.then(root, outside);
            EXPECT_EQ(look(), c.then_expected);
        }
        // A confirmed look leaves nothing behind, and setting up or dropping watches must not
        // itself count as a change.
        EXPECT_EQ(look(), "nothing");
        // No watch is left on a folder that is gone or no longer ours.
        EXPECT_EQ(kernel_watches(), watcher->watched_folders());
    }
}

TEST_F(FolderWatcherTest, ALookIsHandedOutAgainUntilItIsConfirmed)
{
    // Started directly because the fixture's start would already confirm the first look.
    watcher = FolderWatcher::start(root);
    EXPECT_EQ(text_of(watcher->take_changes()), "full walk: first look");
    // The scan failed: the full walk is still owed.
    write_file(root / "a.jpg", "a");
    // a.jpg is not named, because the full walk that is still owed will find it. The confirmation
    // below settles both, so a.jpg is missing from the next look too.
    EXPECT_EQ(text_of(watcher->take_changes()), "full walk: first look");
    watcher->mark_synced();

    write_file(root / "b.jpg", "b");
    EXPECT_EQ(text_of(watcher->take_changes()), "entries b.jpg");
    write_file(root / "c.jpg", "c");
    // The second answer holds the unconfirmed b.jpg together with the new c.jpg, so a scan that
    // failed can work from the latest answer alone.
    EXPECT_EQ(text_of(watcher->take_changes()), "entries b.jpg c.jpg");
    watcher->mark_synced();
    EXPECT_EQ(look(), "nothing");
}

TEST_F(FolderWatcherTest, WhatHappensWhileAScanRunsIsInTheNextLook)
{
    start();
    write_file(root / "a.jpg", "a");
    EXPECT_EQ(text_of(watcher->take_changes()), "entries a.jpg");
    // The scan reads a.jpg; meanwhile a.jpg changes again and b.jpg comes.
    write_file(root / "a.jpg", "A");
    write_file(root / "b.jpg", "b");
    // The scan asks to see a file again whose hash it cannot trust yet.
    watcher->look_again("c.jpg");
    // Confirming may drop only what take_changes handed out. The second change to a.jpg, the new
    // b.jpg and the look_again request all came after that and must survive. c.jpg is never
    // created, so its entry comes from the request and not from an event.
    watcher->mark_synced();
    EXPECT_EQ(look(), "entries a.jpg b.jpg c.jpg");
    EXPECT_EQ(look(), "nothing");
}

TEST_F(FolderWatcherTest, AFullWalkComesBackAfterTheSafetyInterval)
{
    const auto t0 = Clock::now();
    start({.full_walk_every = 10min}, t0);
    // The interval includes its end: after 9 minutes nothing is due, after exactly 10 the walk is.
    EXPECT_EQ(look(t0 + 9min), "nothing");
    EXPECT_EQ(look(t0 + 10min), "full walk: periodic walk");
    // The watches were set up afresh for it, and the next interval counts
    // from that walk.
    write_file(root / "sub" / "a.jpg", "a");
    EXPECT_EQ(look(t0 + 15min), "new sub");
    write_file(root / "sub" / "b.jpg", "b");
    EXPECT_EQ(look(t0 + 19min), "entries sub/b.jpg");
    // The looks at 15 and 19 minutes do not push the walk back. It falls due 10 minutes after the
    // one at 10 minutes; counted from the last look it would not come until 29.
    EXPECT_EQ(look(t0 + 20min), "full walk: periodic walk");
    EXPECT_EQ(look(t0 + 21min), "nothing");
}

TEST_F(FolderWatcherTest, AFolderMovedDeletedOrReplacedIsWalkedWholeOnceWatchedAgain)
{
    const struct {
        const char* name;
        std::function<void(const fs::path& root, const fs::path& outside)> act;
        bool missing; // until the test puts a folder back
    } cases[] = {
        {"deleted", [](auto& r, auto&) { fs::remove_all(r); }, true},
        {"moved away", [](auto& r, auto& o) { fs::rename(r, o / "moved"); }, true},
        {"replaced by another folder",
         [](auto& r, auto& o) {
             // The path exists again at once, but it is another directory, and the old watches
             // went along with the moved one.
             fs::rename(r, o / "moved");
             fs::create_directory(r);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove_all(outside);
        SetUp();
        const auto t0 = Clock::now();
        start({.retry_every = 1min}, t0);
        c.act(root, outside);
        // For the replaced folder this same look also sets up new watches, so the
        // unwatched_because check further down holds without a retry. A missing folder stays
        // unwatched.
        EXPECT_EQ(look(t0), "full walk: folder moved, replaced or missing");
        if (c.missing) {
            EXPECT_EQ(watcher->unwatched_because(), FullWalkReason::root_changed);
            // The look before was confirmed, yet the full walk is asked for again: without watches
            // no look can tell what changed.
            EXPECT_EQ(look(t0), "full walk: folder moved, replaced or missing");
            fs::create_directory(root);
            // Tried again only after the retry interval.
            EXPECT_EQ(look(t0 + 30s), "full walk: folder moved, replaced or missing");
            // This look sets the watches up again but still asks for a full walk, since anything
            // done before they existed raised no event. Small answers begin with the look after
            // it.
            EXPECT_EQ(look(t0 + 1min), "full walk: folder moved, replaced or missing");
        }
        EXPECT_FALSE(watcher->unwatched_because());
        EXPECT_EQ(look(t0 + 1min), "nothing");
        write_file(root / "a.jpg", "a");
        // In the deleted case there is no moved folder to write to. In the others, b.jpg must not
        // be reported, because the old directory is no longer watched.
        if (fs::exists(outside / "moved"))
            write_file(outside / "moved" / "b.jpg", "b");
        EXPECT_EQ(look(t0 + 1min), "entries a.jpg");
    }
}

TEST_F(FolderWatcherTest, AFolderGivenAsALinkIsWatchedWhereTheLinkLeads)
{
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    // SetUp made a real folder here, which has to go before a link can take its name.
    fs::remove_all(root);
    fs::create_directory_symlink(first, root);
    start();
    write_file(first / "a.jpg", "a");
    EXPECT_EQ(look(), "entries a.jpg");
    // Pointed elsewhere: no event says so, the look finds out.
    fs::remove(root);
    fs::create_directory_symlink(second, root);
    // The link's own entry lies in the parent folder, outside the watches. The same look moves the
    // watches to second, so the write to first below goes unreported.
    EXPECT_EQ(look(), "full walk: folder moved, replaced or missing");
    write_file(first / "b.jpg", "b");
    write_file(second / "c.jpg", "c");
    EXPECT_EQ(look(), "entries c.jpg");
}

// The kernel's queue really overflows; folders made while events were
// being lost are watched afterwards all the same.
TEST_F(FolderWatcherTest, LostEventsAskForAFullWalkOnWatchesSetUpAfresh)
{
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    // The queue length is a setting of the machine, so it is read rather than assumed. The loop
    // below makes one more touch than fits: with a limit of 4, i runs from 0 to 4, which is five
    // touches, and nothing reads the queue in between.
    ASSERT_TRUE(limit_file >> limit);
    write_file(root / "a.jpg", "a");
    write_file(root / "b.jpg", "b");
    start();
    // Alternating files: the kernel merges only repeats of the last event.
    for (long i = 0; i <= limit; ++i)
        touch(root / (i % 2 ? "a.jpg" : "b.jpg"));
    // The queue is already full, so the event for late is lost too. Only setting up the watches
    // afresh can find the folder, and the write of d.jpg shows that it did.
    write_file(root / "late" / "c.jpg", "c");

    EXPECT_EQ(look(), "full walk: events lost");
    write_file(root / "late" / "d.jpg", "d");
    EXPECT_EQ(look(), "entries late/d.jpg");
}

// Raw inotify, to see what the watcher leaves of the user's watch budget.
int watches_that_fit(const std::vector<fs::path>& folders)
{
    const int fd = ::inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return -1;
    // The folders must all differ: adding the same directory again on one descriptor changes its
    // existing watch and takes nothing from the budget. Closing the descriptor gives the watches
    // back.
    int added = 0;
    for (const auto& folder : folders)
        added += ::inotify_add_watch(fd, folder.c_str(), IN_CREATE) >= 0;
    ::close(fd);
    return added;
}

// Answers an empty string on success, otherwise the path and the system's error text. Without
// O_CREAT a missing file is an error and is not created.
std::string write_text(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string(path) + ": " + std::strerror(errno);
    const ssize_t written = ::write(fd, text.data(), text.size());
    // Kept before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size()))
        return std::string(path) + ": " + std::strerror(error);
    return {};
}

// A user namespace of its own lets the child lower its inotify limits and
// mount file systems without touching the machine's.
std::string enter_own_namespaces()
{
    // Both ids are read before unshare, because in the new user namespace they have no mapping
    // until the map files are written, and the calls would return the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    // The order matters: the kernel refuses gid_map from an unprivileged process until setgroups
    // says "deny". Each map line reads inside id, outside id, count, so "0 1000 1" makes user 1000
    // appear as root in here.
    for (auto [file, text] : {std::pair{"/proc/self/setgroups", std::string("deny")},
                              std::pair{"/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"},
                              std::pair{"/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"}})
        if (auto problem = write_text(file, text); !problem.empty())
            return problem;
    // Keeps mounts and unmounts from passing between this namespace and the one it was copied
    // from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making mounts private: ") + std::strerror(errno);
    return {};
}

// Runs `scenario` in a child process with namespaces of its own; it
// answers what went wrong, or nothing.
void in_own_namespaces(const std::function<std::string()>& scenario)
{
    // Failed expectations in the child would not reach the parent's results, so the exit code
    // carries the verdict and stderr the reason; the empty pattern accepts any output. _Exit skips
    // destructors, which leaves the fixture's folder to the parent.
    EXPECT_EXIT(
        {
            std::string problem = enter_own_namespaces();
            if (problem.empty())
                problem = scenario();
            std::fputs(problem.c_str(), stderr);
            std::_Exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Works only in a function that returns std::string, because it leaves that function with the
// message. The actual expression is evaluated once, which matters since a look changes the
// watcher's state.
#define EXPECT_IN_CHILD(actual, expected)                                                                     \
    do {                                                                                                      \
        const auto got = (actual);                                                                            \
        if (got != (expected))                                                                                \
            return std::string(#actual) + " gave " + ::testing::PrintToString(got) + " at line "             \
                   + std::to_string(__LINE__);                                                                 \
    } while (0)

TEST_F(FolderWatcherTest, AWatchLimitMeansFullWalksWithoutHoldingWatchesUntilThereIsRoom)
{
    for (const char* name : {"one", "two", "three", "four"})
        fs::create_directories(root / name);
    // As many folders as the limit set below, so all three fit only if the watcher has let go of
    // every watch.
    const std::vector<fs::path> folders = {root, root / "one", root / "two"};
    in_own_namespaces([&]() -> std::string {
        // The root, Trash and four subfolders need 6 watches, so with 3 the setup runs out
        // partway.
        if (auto problem = write_text("/proc/sys/user/max_inotify_watches", "3"); !problem.empty())
            return problem;
        const auto t0 = Clock::now();
        auto w = FolderWatcher::start(root, {.retry_every = 1min}, t0);
        const auto look = [&](Clock::time_point now) {
            auto changes = w.take_changes(now);
            w.mark_synced();
            return text_of(changes);
        };
        EXPECT_IN_CHILD(look(t0), std::string("full walk: watch limit reached"));
        EXPECT_IN_CHILD(w.watched_folders(), 0u);
        // The watcher holds none of the user's watches meanwhile.
        EXPECT_IN_CHILD(watches_that_fit(folders), 3);

        if (auto problem = write_text("/proc/sys/user/max_inotify_watches", "100"); !problem.empty())
            return problem;
        EXPECT_IN_CHILD(look(t0 + 30s), std::string("full walk: watch limit reached"));
        // The raised limit takes effect at the retry, not at the look after 30 seconds. As with a
        // folder that comes back, the look that regains the watches still asks for a full walk.
        EXPECT_IN_CHILD(look(t0 + 1min), std::string("full walk: watch limit reached"));
        EXPECT_IN_CHILD(w.watched_folders(), 6u); // the root, Trash and four
        write_file(root / "three" / "a.jpg", "a");
        EXPECT_IN_CHILD(look(t0 + 1min), std::string("entries three/a.jpg"));

        // The limit reached by a folder that appears.
        if (auto problem = write_text("/proc/sys/user/max_inotify_watches", "6"); !problem.empty())
            return problem;
        // All 6 allowed watches are in use, so this folder would need a seventh. One folder that
        // cannot be watched is enough to put the whole watcher back on full walks.
        fs::create_directory(root / "five");
        EXPECT_IN_CHILD(look(t0 + 1min), std::string("full walk: watch limit reached"));
        EXPECT_IN_CHILD(w.unwatched_because(), std::optional(FullWalkReason::watch_limit));
        return {};
    });
}

TEST_F(FolderWatcherTest, AnUnmountBelowOrAMountOverTheFolderAsksForAFullWalk)
{
    fs::create_directories(root / "share");
    in_own_namespaces([&]() -> std::string {
        if (::mount("tmpfs", (root / "share").c_str(), "tmpfs", 0, nullptr) != 0)
            return std::string("mount: ") + std::strerror(errno);
        write_file(root / "share" / "on-share.jpg", "s");
        // Started after the mount, so the watch on share sits on the mounted file system and not
        // on the folder beneath it.
        auto w = FolderWatcher::start(root);
        const auto look = [&] {
            auto changes = w.take_changes();
            w.mark_synced();
            return text_of(changes);
        };
        EXPECT_IN_CHILD(look(), std::string("full walk: first look"));
        write_file(root / "share" / "a.jpg", "a");
        EXPECT_IN_CHILD(look(), std::string("entries share/a.jpg"));

        if (::umount((root / "share").c_str()) != 0)
            return std::string("umount: ") + std::strerror(errno);
        // Unmounting ends the kernel's watch on share. The folder that was hidden beneath becomes
        // visible and needs a watch of its own, which the write of b.jpg checks.
        EXPECT_IN_CHILD(look(), std::string("full walk: a folder's watch ended"));
        write_file(root / "share" / "b.jpg", "b");
        EXPECT_IN_CHILD(look(), std::string("entries share/b.jpg"));

        // The mount hides the old root without changing anything in it, so the look must notice
        // that the path now leads to another directory.
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, nullptr) != 0)
            return std::string("mount: ") + std::strerror(errno);
        EXPECT_IN_CHILD(look(), std::string("full walk: folder moved, replaced or missing"));
        write_file(root / "c.jpg", "c");
        EXPECT_IN_CHILD(look(), std::string("entries c.jpg"));
        return {};
    });
}

TEST(FolderWatchRule, ChangesMadeElsewhereAreSeenOnlyOnLocalFileSystems)
{
    // The rule gets plain numbers, so no such file system has to be mounted. FUSE is listed twice
    // because the device's major number decides there: 8 gives true, 0 gives false. A major of 0
    // alone does not mean false, as btrfs, tmpfs and overlay show.
    const struct {
        const char* name;
        std::uint32_t type;
        unsigned major;
        bool sees_every_change;
    } cases[] = {
        {"ext4", EXT4_SUPER_MAGIC, 8, true},
        {"btrfs", BTRFS_SUPER_MAGIC, 0, true}, // its subvolumes have anonymous devices
        {"tmpfs", TMPFS_MAGIC, 0, true},
        {"overlay", OVERLAYFS_SUPER_MAGIC, 0, true},
        {"NTFS or exFAT through FUSE on a drive", FUSE_SUPER_MAGIC, 8, true},
        {"sshfs or another FUSE without a drive", FUSE_SUPER_MAGIC, 0, false},
        {"NFS", NFS_SUPER_MAGIC, 0, false},
        {"SMB", SMB2_SUPER_MAGIC, 0, false},
        {"CIFS", CIFS_SUPER_MAGIC, 0, false},
        {"9p", V9FS_MAGIC, 0, false},
        {"VirtualBox shared folder", 0x786F4256, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folder_watch::watch_sees_every_change(c.type, c.major), c.sees_every_change) << c.name;
}

} // namespace
