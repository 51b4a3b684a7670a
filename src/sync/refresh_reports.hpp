#pragma once

// Attachments a refresh could not take in are reported in the activity log
// once per run of the program, not at every refresh: a site that keeps
// listing a broken attachment must not fill the log.

#include <string_view>

namespace orbisle {

// True the first time this site reports this message in this process.
bool first_report(std::string_view site_id, std::string_view message);

} // namespace orbisle
