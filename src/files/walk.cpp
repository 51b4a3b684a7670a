#include "files/walk.hpp"

#include "files/paths.hpp"

namespace fs = std::filesystem;

namespace orbisle {

namespace {

void walk_into(const fs::path& folder, std::vector<fs::path>& paths)
{
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        paths.push_back(entry.path());
        std::error_code type_error;
        // symlink_status: a link to a folder is not entered.
        if (entry.symlink_status(type_error).type() == fs::file_type::directory && !type_error)
            walk_into(entry.path(), paths);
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

std::vector<fs::path> walk_files(const fs::path& folder)
{
    std::vector<fs::path> paths;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status))
        return paths;
    paths.push_back(folder);
    if (fs::is_directory(status))
        walk_into(folder, paths);
    return paths;
}

} // namespace orbisle
