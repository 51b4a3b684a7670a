/*
 * Keeps the account of what a scan still has to look at, on top of a system watch that supplies
 * raw changes. Changes move from the system's queue into `pending`, then into `handed_out`, from
 * which the answer is built; `mark_synced` empties `handed_out`, while a scan that skips it gets
 * the same batch again. A lost state replaces all paths with one reason for a full walk. Whenever
 * such a reason comes up in `take_changes`, the watches are rebuilt before the answer is given.
 */
#include "files/folder_watcher.hpp"

#include "files/folder_watcher_platform.hpp"

#include <utility>

namespace fs = std::filesystem;

namespace orbisle {

namespace folder_watch {

void ChangeSet::lose(FullWalkReason why)
{
    if (!lost)
        lost = why;
    entries.clear();
    new_folders.clear();
    gone_folders.clear();
}

void ChangeSet::merge(ChangeSet&& other)
{
    // A loss on either side wins: the paths of both are then dropped, as the full walk covers
    // them.
    if (other.lost)
        lose(*other.lost);
    if (lost)
        return;
    entries.merge(other.entries);
    new_folders.merge(other.new_folders);
    gone_folders.merge(other.gone_folders);
}

} // namespace folder_watch

namespace {

using folder_watch::ChangeSet;

// Whether a proper ancestor of `path` is in `folders`.
bool below_any(const fs::path& path, const std::set<fs::path>& folders)
{
    // Needs relative paths: "a/b/c" goes to "a/b", "a" and then the empty path, which ends the
    // loop. An absolute path would stay at "/" forever.
    for (fs::path up = path.parent_path(); !up.empty(); up = up.parent_path())
        if (folders.contains(up))
            return true;
    return false;
}

FolderChanges answer_of(const ChangeSet& changes)
{
    FolderChanges answer;
    if (changes.lost) {
        answer.full_walk = changes.lost;
        return answer;
    }
    // A new folder is walked whole, which also settles whatever is recorded
    // below it; a gone one has everything below it checked.
    for (const auto& folder : changes.new_folders)
        if (!below_any(folder, changes.new_folders))
            answer.new_folders.push_back(folder);
    // A path both gone and new is listed as new only. With gone {a, a/b, c} and new {a}, the
    // answer is new a and gone c.
    for (const auto& folder : changes.gone_folders)
        if (!changes.new_folders.contains(folder) && !below_any(folder, changes.new_folders)
            && !below_any(folder, changes.gone_folders))
            answer.gone_folders.push_back(folder);
    // Only proper ancestors count, so a file that took the place of a gone folder "a" is still
    // listed as entry "a" beside it.
    for (const auto& entry : changes.entries)
        if (!below_any(entry, changes.new_folders) && !below_any(entry, changes.gone_folders))
            answer.entries.push_back(entry);
    return answer;
}

} // namespace

const char* full_walk_reason_text(FullWalkReason reason)
{
    switch (reason) {
    case FullWalkReason::first_look:
        return "first look";
    case FullWalkReason::periodic:
        return "periodic walk";
    case FullWalkReason::events_lost:
        return "events lost";
    case FullWalkReason::root_changed:
        return "folder moved, replaced or missing";
    case FullWalkReason::watch_lost:
        return "a folder's watch ended";
    case FullWalkReason::watch_limit:
        return "watch limit reached";
    case FullWalkReason::unwatchable:
        return "folder cannot be watched";
    }
    return "unknown";
}

struct FolderWatcher::State {
    fs::path root;
    WatchOptions options;
    std::optional<folder_watch::SystemWatch> system;
    // Why `system` is missing.
    FullWalkReason unwatched = FullWalkReason::first_look;
    // Read only while `system` is empty.
    Clock::time_point next_retry{};
    // Drained and not yet handed out.
    ChangeSet pending;
    // Handed out and not yet confirmed.
    ChangeSet handed_out;
    Clock::time_point handed_out_at{};
    std::optional<Clock::time_point> last_full_walk;

    // Drops every watch first: under a watch limit the old ones would keep
    // the new ones from being set.
    void watch_afresh(Clock::time_point now)
    {
        system.reset();
        auto started = folder_watch::SystemWatch::start(root);
        if (started) {
            system = std::move(*started);
            return;
        }
        unwatched = started.error();
        next_retry = now + options.retry_every;
    }
};

FolderWatcher::FolderWatcher(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defaulted here, where `State` is complete, as `unique_ptr` needs that to destroy it.
FolderWatcher::FolderWatcher(FolderWatcher&&) noexcept = default;
FolderWatcher& FolderWatcher::operator=(FolderWatcher&&) noexcept = default;
FolderWatcher::~FolderWatcher() = default;

FolderWatcher FolderWatcher::start(fs::path root, WatchOptions options, Clock::time_point now)
{
    auto state = std::make_unique<State>();
    state->root = std::move(root);
    state->options = options;
    state->pending.lose(FullWalkReason::first_look);
    state->watch_afresh(now);
    return FolderWatcher(std::move(state));
}

FolderChanges FolderWatcher::take_changes(Clock::time_point now)
{
    State& s = *m_state;
    // A batch never confirmed goes back in first, so this answer covers it together with anything
    // newer.
    s.pending.merge(std::exchange(s.handed_out, {}));

    std::optional<FullWalkReason> afresh;
    if (!s.system) {
        if (now >= s.next_retry)
            afresh = s.unwatched;
    } else if (!s.system->root_unchanged()) {
        afresh = FullWalkReason::root_changed;
    } else {
        ChangeSet drained;
        s.system->drain(drained);
        // A drain that lost events leaves the watch useless, so its reason leads to a rebuild
        // instead of being merged.
        if (drained.lost)
            afresh = drained.lost;
        else
            s.pending.merge(std::move(drained));
        // Counted from when the last confirmed full walk was handed out: handed out at 12:00 and
        // confirmed at 12:03, the next is due at 12:10 with the default interval.
        if (!afresh && s.last_full_walk && now - *s.last_full_walk >= s.options.full_walk_every)
            afresh = FullWalkReason::periodic;
    }
    if (afresh) {
        s.pending.lose(*afresh);
        s.watch_afresh(now);
    }

    // Also reached between retries, when nothing was drained: without this an empty `pending`
    // would pass for "nothing happened".
    if (!s.system)
        s.pending.lose(s.unwatched);
    s.handed_out = std::exchange(s.pending, {});
    s.handed_out_at = now;
    FolderChanges answer = answer_of(s.handed_out);
    // While unwatched the reason of the moment is the one to give.
    if (!s.system)
        answer.full_walk = s.unwatched;
    return answer;
}

void FolderWatcher::mark_synced()
{
    State& s = *m_state;
    // A full walk made while unwatched does not start the periodic interval; the one handed out
    // once watching works again does.
    if (s.handed_out.lost && s.system)
        s.last_full_walk = s.handed_out_at;
    s.handed_out = {};
}

// Goes into `pending`, not `handed_out`, so a path added during a scan outlives the `mark_synced`
// that ends it.
void FolderWatcher::look_again(fs::path relative)
{
    // Under a full walk already owed it is covered anyway.
    if (!m_state->pending.lost)
        m_state->pending.entries.insert(std::move(relative));
}

const fs::path& FolderWatcher::root() const
{
    return m_state->root;
}

std::size_t FolderWatcher::watched_folders() const
{
    return m_state->system ? m_state->system->folders() : 0;
}

std::optional<FullWalkReason> FolderWatcher::unwatched_because() const
{
    // `unwatched` keeps its old value after watching resumes, so `system` has to be asked first.
    if (m_state->system)
        return std::nullopt;
    return m_state->unwatched;
}

} // namespace orbisle
