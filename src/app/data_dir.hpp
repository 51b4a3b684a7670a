#pragma once

// Where the application keeps its database: the platform's per-user data
// folder joined with the application identifier. One implementation per
// platform (data_dir_<platform>.cpp).

#include "core/error.hpp"

#include <filesystem>

namespace orbisle {

// The application data directory; it is not created here.
Result<std::filesystem::path> application_data_dir();
// Where it is when nothing in the environment moves it (XDG_DATA_HOME unset).
Result<std::filesystem::path> default_application_data_dir();

// The application data directory, created with any missing parents for the
// user alone; one that exists loses any access of other users. It holds the
// site addresses, user names, paths and the whole activity log.
Result<std::filesystem::path> create_application_data_dir();

} // namespace orbisle
