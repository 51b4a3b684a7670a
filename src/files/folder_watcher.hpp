#pragma once

// Tells the local scan where a sync folder changed since it last looked, so
// that a scan with nothing to do walks nothing and a busy one looks only
// where the changes are.
//
// One watcher per sync folder, used by one caller at a time (the scans of a
// site run one after another); it has no thread of its own: the system
// queues what happens and `take_changes` reads that queue without waiting.
//
// The protocol of a scan:
//
//     FolderChanges changes = watcher.take_changes();   // before it looks
//     if (changes.full_walk)
//         ... walk the whole folder, as without a watcher ...
//     else
//         ... look at each of `entries`, walk each of `new_folders`, and
//             check what is recorded below each of `gone_folders` ...
//     watcher.mark_synced();                             // once applied
//
// - A path is a hint of where to look, never a fact: read what is at it now.
//   An entry may now be a new, changed or missing file, a link, or nothing.
//   A new folder (created, moved in, its permissions changed) is walked
//   whole: files may have landed in it before its watch existed; whatever
//   is recorded below it and not met by that walk is gone. Below a gone
//   folder (deleted, moved away) everything recorded is gone or elsewhere.
//   Entries below a new or gone folder are folded into that folder.
// - No answer is "nothing happened" unless it says so: a result without
//   `full_walk` and without paths means the folder is as the last confirmed
//   look left it, apart from what the system cannot report (below).
// - Nothing that happens while a scan runs is lost: it stays queued and the
//   next `take_changes` reports it. A `take_changes` that is not followed by
//   `mark_synced` (the scan failed or stopped early) is handed out again,
//   together with anything newer, by the next call.
// - A full walk is asked for on the first look; after events were lost
//   (the system's queue overflowed); when the folder itself was moved,
//   deleted, unmounted or replaced (another folder or a mount at its path);
//   when a folder's watch ended without the folder being deleted (a mount
//   below it was unmounted); while the folder cannot be watched (see
//   `FullWalkReason`); and every `WatchOptions::full_walk_every` as a safety
//   net for changes no event reports (writes through a memory map, through
//   a hard link in another folder). Before a full walk is handed out the
//   watches are set up afresh, so whatever happens after that moment is
//   queued for the next look.
// - While the folder cannot be watched every look asks for a full walk, no
//   watch is held (the user's watch budget is shared with other programs),
//   and watching is tried again at most every `WatchOptions::retry_every`.
//
// What is watched: the folder and every folder below it, the `Trash` mirror
// included, but no hidden folder (a name starting with ".") and nothing
// reached through a link. Entries with hidden names are not reported: the
// scan never tracks them, and a temporary file renamed into place is
// reported under its final name.
//
// Cost: one watch per folder (the kernel charges about 1 KiB for each
// against the user's limit, fs.inotify.max_user_watches) in one inotify
// instance per watcher, a 64 KiB read buffer while draining, and a few
// hundred bytes per folder here. Starting lists every folder once (not the
// files' metadata); a look with nothing queued is one stat of the folder
// and one read.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace orbisle {

enum class FullWalkReason {
    first_look,   // nothing is known yet
    periodic,     // the safety-net walk is due
    events_lost,  // the system's queue overflowed
    root_changed, // the folder was moved, deleted, unmounted, replaced, or is missing
    watch_lost,   // a folder's watch ended although the folder was not deleted
    watch_limit,  // the user's watch limit (or the kernel's memory for watches) is reached
    unwatchable,  // no watcher instance left, or a file system where changes made
                  // elsewhere (another machine, the host of a virtual machine)
                  // raise no event
};

const char* full_walk_reason_text(FullWalkReason reason);

// What changed since the last confirmed look. Paths are relative to the
// watched folder, sorted, each listed once.
struct FolderChanges {
    std::optional<FullWalkReason> full_walk;
    std::vector<std::filesystem::path> entries;
    std::vector<std::filesystem::path> new_folders;
    std::vector<std::filesystem::path> gone_folders;

    // Neither a full walk nor a path: there is nothing to look at.
    bool nothing() const { return !full_walk && entries.empty() && new_folders.empty() && gone_folders.empty(); }
};

struct WatchOptions {
    std::chrono::steady_clock::duration full_walk_every = std::chrono::minutes(10);
    std::chrono::steady_clock::duration retry_every = std::chrono::minutes(1);
};

class FolderWatcher {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching `root` at once (so changes before the first look are
    // queued). A folder that cannot be watched gives a watcher that asks
    // for full walks until it can.
    static FolderWatcher start(std::filesystem::path root, WatchOptions options = {}, Clock::time_point now = Clock::now());

    FolderWatcher(FolderWatcher&&) noexcept;
    FolderWatcher& operator=(FolderWatcher&&) noexcept;
    ~FolderWatcher();

    // What changed since the last confirmed look. Call it outside any lock:
    // it may set up the watches afresh, which lists every folder.
    FolderChanges take_changes(Clock::time_point now = Clock::now());

    // The changes last handed out are dealt with.
    void mark_synced();

    // Puts a path (relative to the folder) into the next look, whatever
    // happens to it meanwhile: a file whose hash was read too soon after
    // its last change to be trusted yet, or a file the scan left to its
    // next run.
    void look_again(std::filesystem::path relative);

    const std::filesystem::path& root() const;
    // The folders under watch now; none while the folder cannot be watched.
    std::size_t watched_folders() const;
    // Why every look asks for a full walk at the moment; nothing while the
    // folder is watched.
    std::optional<FullWalkReason> unwatched_because() const;

private:
    struct State;
    explicit FolderWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace orbisle
