#include "files/walk.hpp"

#include "files/paths.hpp"

namespace fs = std::filesystem;

namespace orbisle {

namespace {

void walk_into(const fs::path& folder, std::vector<WalkedEntry>& found)
{
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        // The entry's type comes from the listing where the file system
        // gives it (no system call); a link to a folder is not entered.
        std::error_code type_error;
        const bool link = entry.is_symlink(type_error);
        // A type that cannot be read counts as a link: the callers then
        // look at the file themselves.
        found.push_back(WalkedEntry{entry.path(), link || bool(type_error)});
        if (!link && !type_error && entry.is_directory(type_error) && !type_error)
            walk_into(entry.path(), found);
    }
}

} // namespace

bool links_outside(const fs::path& path, const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error)
        return false;
    const fs::path target = fs::canonical(path, error);
    if (error)
        return true;
    const fs::path root = fs::canonical(folder, error);
    return error || target == root || !starts_with_components(target, root);
}

std::vector<WalkedEntry> walk_entries(const fs::path& folder)
{
    std::vector<WalkedEntry> found;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status))
        return found;
    std::error_code link_error;
    found.push_back(WalkedEntry{folder, fs::is_symlink(fs::symlink_status(folder, link_error)) || bool(link_error)});
    if (fs::is_directory(status))
        walk_into(folder, found);
    return found;
}

std::vector<fs::path> walk_files(const fs::path& folder)
{
    std::vector<fs::path> paths;
    for (auto& entry : walk_entries(folder))
        paths.push_back(std::move(entry.path));
    return paths;
}

} // namespace orbisle
