#include "app/app_state.hpp"
#include "app/data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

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
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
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

} // namespace orbisle
