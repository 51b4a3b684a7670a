#pragma once

// The sync folders' watchers, one per site, kept between scans so that a
// scan learns where its folder changed since the last one instead of
// walking all of it. Beside its watcher a site keeps what its last
// confirmed scan left in the store, so that the next scan can also tell,
// from the store's change log, which rows other commands changed since.

#include "files/folder_watcher.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbisle {

struct FolderWatch {
    FolderWatch(std::filesystem::path root, WatchOptions options) : root(std::move(root)), options(options) {}

    const std::filesystem::path root;
    const WatchOptions options;
    // Held by a scan for its whole run: the watcher and the fields below
    // serve one scan at a time.
    std::mutex scanning;
    // Started by the first scan.
    std::optional<FolderWatcher> watcher;
    // The site's list version (Store::list_items_since) when the last
    // confirmed scan ended (nothing before the first), and the local path of
    // each row that held one, by item id, as that scan left them: a row
    // changed since is looked at where it is and where it was.
    std::optional<std::string> version;
    std::unordered_map<std::string, std::string> paths;
};

class FolderWatches {
public:
    explicit FolderWatches(WatchOptions options = {}) : m_options(options) {}

    // The watch of a site's folder: made on first use, and made afresh
    // when the site's folder is another one than the watch's.
    std::shared_ptr<FolderWatch> of(std::string_view site_id, const std::filesystem::path& root);

    // Forgets a site's watch (the site was removed); its next scan, if any,
    // starts with a full walk.
    void drop(std::string_view site_id);

    // For watches made from now on.
    void set_options(WatchOptions options);

private:
    std::mutex m_mutex;
    WatchOptions m_options;
    std::map<std::string, std::shared_ptr<FolderWatch>, std::less<>> m_watches;
};

} // namespace orbisle
