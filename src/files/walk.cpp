#include "files/walk.hpp"

#include "files/paths.hpp"

#include <cerrno>

namespace fs = std::filesystem;

namespace orbisle {

namespace {

bool is_hidden(const fs::path& path)
{
    return path.filename().native().starts_with('.');
}

void note_problem(std::vector<WalkProblem>* problems, const fs::path& folder, const std::error_code& error)
{
    // A folder removed while the walk ran is simply gone.
    if (problems && !means_absent(error))
        problems->push_back(WalkProblem{folder, error});
}

void walk_into(const fs::path& folder, std::vector<WalkedEntry>& found, std::vector<WalkProblem>* problems)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        // The entry's type comes from the listing where the file system
        // gives it (no system call).
        std::error_code type_error;
        const fs::file_type type = entry.symlink_status(type_error).type();
        if (type_error) {
            // A type that cannot be read counts as a link: the callers then
            // look at the file themselves.
            found.push_back(WalkedEntry{entry.path(), true});
            continue;
        }
        switch (type) {
        case fs::file_type::symlink:
            // A link to a folder is not entered.
            found.push_back(WalkedEntry{entry.path(), true});
            break;
        case fs::file_type::regular:
            found.push_back(WalkedEntry{entry.path(), false});
            break;
        case fs::file_type::directory:
            // Hidden folders hold a program's data (a repository, a cache,
            // thumbnails), not the user's media.
            if (is_hidden(entry.path()))
                break;
            found.push_back(WalkedEntry{entry.path(), false});
            walk_into(entry.path(), found, problems);
            break;
        default:
            // Named pipes, sockets and devices are no media; opening a pipe
            // would wait for a writer.
            break;
        }
    }
    if (error)
        note_problem(problems, folder, error);
}

} // namespace

bool means_absent(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

namespace {

Look look_by(const fs::file_status& status, const std::error_code& error)
{
    if (!error)
        return Look{fs::exists(status) ? Presence::present : Presence::absent, {}};
    if (means_absent(error))
        return Look{Presence::absent, {}};
    return Look{Presence::unknown, error};
}

} // namespace

Look look_at(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return look_by(status, error);
}

Look look_through(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return look_by(status, error);
}

Result<bool> exists_or_fail(const fs::path& path)
{
    const Look look = look_through(path);
    if (look.presence == Presence::unknown)
        return fail("Could not read " + path_text(path) + ": " + os_error_text(look.error));
    return look.presence == Presence::present;
}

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

std::vector<WalkedEntry> walk_entries(const fs::path& folder, std::vector<WalkProblem>* problems)
{
    std::vector<WalkedEntry> found;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status)) {
        if (error)
            note_problem(problems, folder, error);
        return found;
    }
    std::error_code link_error;
    found.push_back(WalkedEntry{folder, fs::is_symlink(fs::symlink_status(folder, link_error)) || bool(link_error)});
    if (fs::is_directory(status))
        walk_into(folder, found, problems);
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
