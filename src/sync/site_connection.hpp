#pragma once

// Connecting, removing and refreshing WordPress sites.

#include "core/error.hpp"
#include "core/records.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisle {

struct Context;

// Trimmed, without trailing slashes, "https://" in front unless it starts
// with "http://" or "https://" (case-sensitive). Blank: "Enter a WordPress
// site URL.".
Result<std::string> normalize_site_url(std::string_view text);

// Trimmed; blank becomes absent.
std::optional<std::string> normalize_optional_text(const std::optional<std::string>& text);

// Whether `folder` may become a site's sync folder, all paths canonical:
// not a root folder, not the home folder itself nor a folder around it (the
// scan would take in every file of the user's profile), not a system folder
// (nor a folder inside /usr, /etc and the like), and neither inside, around
// nor equal to another site's folder (whose files and Trash would be
// imported and uploaded again), not a hidden folder of the home folder nor
// inside, equal to or around one of `settings` (where programs keep their
// settings, keys, data and caches). `others` pairs each other site's name
// with its folder.
Done check_sync_folder(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& home,
                       const std::vector<std::pair<std::string, std::filesystem::path>>& others,
                       const std::vector<std::filesystem::path>& settings = {});

// Checks the folder, the plugin and the credentials before anything is
// written, then
// creates the folder and its Trash, stores the password and the site row.
Result<Site> connect_site(Context& state, const ConnectSiteInput& input);

// Brings every site's icon in line with its plugin; unreachable sites are
// skipped. Answers all sites.
Result<std::vector<Site>> refresh_site_icons(Context& state);

// Forgets the site, its rows and its credential; never touches files.
Done remove_site(Context& state, std::string_view site_id);

} // namespace orbisle
