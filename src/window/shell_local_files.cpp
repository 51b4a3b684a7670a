/*
 * Decides which file on disk a local-file URL may reach. local_file_path_from_url_path only
 * decodes the text and touches no disk; its result then has to pass allowed_local_file, which
 * resolves links and compares the real path with the sync roots. The caller should open the path
 * returned by the second step, since that is the one compared.
 */
#include "window/shell_local_files.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

namespace orbisle {

namespace {

std::optional<int> hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& root)
{
    // Compares whole path components, so "/data/site-old/a.jpg" is not inside "/data/site". The
    // root itself does not count, as no component of the file is left over.
    const auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    return root_end == root.end() && file_at != file.end();
}

} // namespace

Result<std::filesystem::path> local_file_path_from_url_path(std::string_view url_path)
{
    std::string decoded;
    decoded.reserve(url_path.size());
    for (std::size_t i = 0; i < url_path.size(); ++i) {
        const char c = url_path[i];
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        // Both digits must exist before they are read: "%4" at the end fails here.
        if (i + 2 >= url_path.size())
            return fail("Bad escape in local file URL");
        const auto high = hex_value(url_path[i + 1]);
        const auto low = hex_value(url_path[i + 2]);
        if (!high || !low)
            return fail("Bad escape in local file URL");
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoding happens once, so "%2541" becomes the
        // text "%41".
        decoded.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
    }
    // System calls stop at a NUL, so they would see a shorter path than the one held here.
    if (decoded.find('\0') != std::string::npos)
        return fail("Bad character in local file URL");
    std::filesystem::path path(decoded);
    if (!path.is_absolute())
        return fail("Local file URL without an absolute path");
    return path;
}

Result<std::filesystem::path> allowed_local_file(const std::filesystem::path& requested,
                                                 std::span<const std::string> roots)
{
    std::error_code error;
    const auto file = std::filesystem::canonical(requested, error);
    if (error)
        return fail(error.message());
    if (!std::filesystem::is_regular_file(file, error))
        return fail("Not a regular file");
    for (const auto& root_text : roots) {
        if (root_text.empty())
            continue;
        const auto root = std::filesystem::canonical(root_text, error);
        // A root that cannot be resolved, such as a missing folder, must not block files of the
        // others.
        if (error)
            continue;
        if (lies_inside(file, root))
            return file;
    }
    return fail("Outside every sync folder");
}

} // namespace orbisle
