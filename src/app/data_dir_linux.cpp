/*
 * Finds the folder for the application's data and, when asked, creates it with access for its
 * owner alone. XDG_DATA_HOME is tried first, then .local/share under the home directory, which
 * comes from HOME or else the user database. Creating starts from the same lookup, then makes each
 * missing folder and checks the end result.
 */
#include "app/app_state.hpp"
#include "app/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <cstdlib>
#include <vector>

namespace orbisle {

namespace {

// A variable counts only when set to an absolute path; the base directory
// rules treat anything else as unset.
std::optional<std::filesystem::path> absolute_from_env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || *value == '\0')
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = absolute_from_env("HOME"))
        return home;
    // sysconf gives -1 when it has no fixed limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry, so found is tested too.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

std::string errno_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

} // namespace

Result<std::filesystem::path> application_data_dir()
{
    if (auto data_home = absolute_from_env("XDG_DATA_HOME"))
        return *data_home / app_identifier;
    return default_application_data_dir();
}

Result<std::filesystem::path> default_application_data_dir()
{
    if (auto home = home_dir())
        return *home / ".local" / "share" / app_identifier;
    return fail("No application data directory: the home directory is unknown");
}

Result<std::filesystem::path> create_application_data_dir()
{
    const auto data_dir = TRY(application_data_dir());
    const auto failed = [&](int error) {
        return fail("Cannot create the application data directory " + data_dir.string() + ": " + errno_text(error));
    };
    // Missing folders on the way are made for the user alone too, as the
    // base directory rules ask.
    std::filesystem::path partial;
    // For /a/b this tries /, /a and /a/b. Whatever exists gives EEXIST and is passed over, even a
    // plain file, which the next mkdir or the S_ISDIR test below then catches.
    for (const auto& part : data_dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return failed(errno);
    }
    struct stat info {};
    if (::stat(data_dir.c_str(), &info) != 0)
        return failed(errno);
    if (!S_ISDIR(info.st_mode))
        return failed(ENOTDIR);
    // Mode 0755 has 055 for other users, so it becomes 0700; 0700 is left as it is. Only the last
    // folder is tightened, not parents that already existed.
    if ((info.st_mode & 077) != 0 && ::chmod(data_dir.c_str(), info.st_mode & 0700) != 0)
        return failed(errno);
    return data_dir;
}

} // namespace orbisle
