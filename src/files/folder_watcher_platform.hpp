#pragma once

// The system's side of FolderWatcher: one implementation per platform
// (folder_watcher_<platform>.cpp). It watches a folder tree and turns what
// the system queued into paths; the protocol around it (what is handed out,
// confirmed, retried) is the platform-free FolderWatcher.

#include "files/folder_watcher.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

namespace orbisle::folder_watch {

// What the system reported, relative to the watched folder.
struct ChangeSet {
    // Set when the events cannot tell what changed: a full walk is owed.
    std::optional<FullWalkReason> lost;
    std::set<std::filesystem::path> entries;
    std::set<std::filesystem::path> new_folders;
    std::set<std::filesystem::path> gone_folders;

    // A full walk covers every path, so they are dropped; the first reason
    // is kept.
    void lose(FullWalkReason why);
    void merge(ChangeSet&& other);
    bool empty() const { return !lost && entries.empty() && new_folders.empty() && gone_folders.empty(); }
};

class SystemWatch {
public:
    // Watches `root` and every folder below it but hidden ones and those
    // reached through links. When that is not possible, nothing is held and
    // the answer is why.
    static std::expected<SystemWatch, FullWalkReason> start(const std::filesystem::path& root);

    SystemWatch(SystemWatch&&) noexcept;
    SystemWatch& operator=(SystemWatch&&) noexcept;
    ~SystemWatch();

    // Reads everything queued so far, without waiting. A folder that
    // appeared is watched before this returns. After `changes.lost` is set
    // the watch is of no further use.
    void drain(ChangeSet& changes);

    // Whether the root path still leads to the folder being watched (a
    // mount over it, or another folder put in its place, raises no event).
    bool root_unchanged() const;

    std::size_t folders() const;

private:
    struct State;
    explicit SystemWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace orbisle::folder_watch
