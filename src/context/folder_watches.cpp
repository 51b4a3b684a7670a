/*
 * Keeps one shared watch per site under a mutex, replacing it when the site's folder changes.
 */
#include "context/folder_watches.hpp"

namespace orbisle {

std::shared_ptr<FolderWatch> FolderWatches::of(std::string_view site_id, const std::filesystem::path& root)
{
    std::lock_guard lock(m_mutex);
    auto found = m_watches.find(site_id);
    // A new site gets an empty entry first, so that one check below serves both it and a changed
    // folder.
    if (found == m_watches.end())
        found = m_watches.emplace(std::string(site_id), nullptr).first;
    // A scan still running on the old folder keeps its own watch.
    if (!found->second || found->second->root != root)
        found->second = std::make_shared<FolderWatch>(root, m_options);
    return found->second;
}

void FolderWatches::drop(std::string_view site_id)
{
    std::lock_guard lock(m_mutex);
    // Only the map's reference goes; a scan holding the watch keeps it alive.
    if (auto found = m_watches.find(site_id); found != m_watches.end())
        m_watches.erase(found);
}

void FolderWatches::set_options(WatchOptions options)
{
    std::lock_guard lock(m_mutex);
    m_options = options;
}

} // namespace orbisle
