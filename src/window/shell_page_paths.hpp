#pragma once

// Which local paths the page may name. Everything the page shows comes from
// sites, so a page that was made to misbehave must not read, send or open a
// file of the user's choice: the commands and desktop services that take a
// path accept only paths the window handed to the page in this run (a
// picker's answer, a drop) and, where a path of a site's own file is
// expected, one inside a connected site's sync folder. The command host,
// which serves scripts, trusts its caller and checks none of this.

#include "core/error.hpp"
#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

// The paths handed to the page in this run, exactly as handed.
class HandedPaths {
public:
    void add(std::string path);
    // Each string of a picker's answer (one path or an array of them).
    void add_answer(const Json& answer);
    bool contains(std::string_view path) const;

private:
    std::set<std::string, std::less<>> m_paths;
};

// The paths a command's arguments name, and whether a file inside a sync
// folder will also do. Nothing for commands that name no local path, and
// for arguments of the wrong shape (the command refuses those itself).
struct PagePaths {
    std::vector<std::string> paths;
    bool sync_folders_too = false;
};
std::optional<PagePaths> page_paths(std::string_view command, const Json& args);

// Whether the page may use `path`: it was handed to the page, or, when
// `sync_roots` is given, its canonical path is one of the sync folders or
// lies inside one (links are followed, so one leading out does not count).
Done check_page_path(const std::string& path, const HandedPaths& handed,
                     std::optional<std::span<const std::string>> sync_roots);

// Whether a file may be opened with the application the desktop chooses for
// it: only the images the page shows (not SVG, which browsers run as a
// document). Anything else, an archive or a program named to look like a
// photo, is shown in its folder instead.
bool opens_with_application(const std::filesystem::path& file);

// Text of the page for a native dialog: format characters (which can make a
// name show as another) and control characters, line breaks included, become
// U+FFFD or a space, and the whole is cut to `limit` characters with "…".
std::string dialog_text(std::string_view text, std::size_t limit = 600);

} // namespace orbisle
