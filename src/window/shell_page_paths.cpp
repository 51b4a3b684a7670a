/*
 * Limits which files the page can name in its commands, and prepares text for dialogs. page_paths
 * pulls the paths out of a command's arguments, and check_page_path accepts each one that
 * HandedPaths holds or, when sync roots are given, one that resolves to a place within them.
 * HandedPaths therefore has to be filled, by add or add_answer, before the page sends a path back.
 */
#include "window/shell_page_paths.hpp"

#include "core/text.hpp"
#include "files/mime.hpp"
#include "files/paths.hpp"

#include <algorithm>
#include <system_error>

namespace orbisle {

namespace {

std::optional<std::string> string_member(const Json& args, const char* name)
{
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Unlike a test for files, this accepts the root itself, so the sync folder can be opened too.
bool inside_or_equal(const std::filesystem::path& path, const std::filesystem::path& root)
{
    const auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

// The code point at `i` of valid UTF-8 text and its length in bytes.
char32_t code_point_at(std::string_view s, std::size_t i, std::size_t& length)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    length = b0 >= 0xf0 ? 4 : b0 >= 0xe0 ? 3 : 2;
    // The shift leaves just the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07
    // for four. For C3 A9 that gives 3, then 3 * 64 + 41 = 233, which is U+00E9.
    char32_t value = b0 & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    return value;
}

// Zero-width characters, direction marks and overrides, and the byte order mark: unseen
// themselves, they can hide or reorder the text around them.
bool is_format(char32_t c)
{
    return (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xfeff;
}

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

} // namespace

void HandedPaths::add(std::string path)
{
    if (!path.empty())
        m_paths.insert(std::move(path));
}

// Takes a single path or a list of them; any other answer, null included, adds nothing.
void HandedPaths::add_answer(const Json& answer)
{
    if (answer.is_string()) {
        add(answer.get<std::string>());
        return;
    }
    if (answer.is_array())
        for (const auto& entry : answer)
            if (entry.is_string())
                add(entry.get<std::string>());
}

bool HandedPaths::contains(std::string_view path) const
{
    // Compares the exact text, so another spelling of a handed file, such as one with "/../" in
    // it, does not match.
    return m_paths.find(path) != m_paths.end();
}

// No value means either a command that is not listed here or arguments of the wrong shape. An
// empty "paths" array is neither: it gives a result that names no paths.
std::optional<PagePaths> page_paths(std::string_view command, const Json& args)
{
    if (!args.is_object())
        return std::nullopt;
    if (command == "import_files") {
        const auto it = args.find("paths");
        if (it == args.end() || !it->is_array())
            return std::nullopt;
        PagePaths named;
        for (const auto& entry : *it) {
            // One entry that is not text voids the whole list, so no part of it goes on unchecked.
            if (!entry.is_string())
                return std::nullopt;
            named.paths.push_back(entry.get<std::string>());
        }
        return named;
    }
    // The upload run replaces an attachment with its item's own copy, and
    // the media actions open or show an item's copy or the sync folder.
    const char* member = command == "replace_remote" ? "replacementPath"
                         : command == "desktop.open_path" || command == "desktop.reveal_path" ? "path"
                                                                                                : nullptr;
    if (!member)
        return std::nullopt;
    auto path = string_member(args, member);
    if (!path)
        return std::nullopt;
    return PagePaths{{std::move(*path)}, true};
}

Done check_page_path(const std::string& path, const HandedPaths& handed,
                     std::optional<std::span<const std::string>> sync_roots)
{
    // Comes before any disk access, so a handed path passes even when nothing exists there.
    if (handed.contains(path))
        return {};
    if (sync_roots) {
        std::error_code error;
        // Resolves links and ".." first, so a link in a sync folder counts as the place it points
        // to. A path that does not exist fails here and ends in the refusal.
        const auto canonical = std::filesystem::canonical(path, error);
        if (!error) {
            for (const auto& root_text : *sync_roots) {
                if (root_text.empty())
                    continue;
                const auto root = std::filesystem::canonical(root_text, error);
                if (!error && inside_or_equal(canonical, root))
                    return {};
            }
        }
        return fail("Refused: the page may only use files chosen or dropped in this window, or those of a sync "
                    "folder (" + path + ").");
    }
    return fail("Refused: the page may only use files chosen or dropped in this window (" + path + ").");
}

bool opens_with_application(const std::filesystem::path& file)
{
    const auto type = mime_type_for_path(file);
    // SVG is left out because it is a document that can carry scripts. A file of unknown type is
    // refused as well.
    return type && type->starts_with("image/") && *type != "image/svg+xml";
}

std::string dialog_text(std::string_view text, std::size_t limit)
{
    // Invalid bytes become U+FFFD first, as in a path's text.
    const std::string valid = is_valid_utf8(text) ? std::string(text) : path_text(std::string(text));
    std::string out;
    out.reserve(valid.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < valid.size();) {
        // Checked only while text remains, so with a limit of 3 "abc" stays whole and "abcd"
        // becomes "abc" plus the ellipsis. The limit counts code points, not bytes.
        if (count == limit) {
            out += "\xE2\x80\xA6"; // …
            break;
        }
        std::size_t length = 1;
        const char32_t c = code_point_at(valid, i, length);
        // Has to precede the control test, which would match these three as well and turn line
        // breaks into replacement characters.
        if (c == '\n' || c == '\r' || c == '\t')
            out += ' ';
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || is_format(c))
            out += replacement_character;
        else
            out.append(valid, i, length);
        i += length;
        ++count;
    }
    return out;
}

} // namespace orbisle
