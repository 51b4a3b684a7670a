#include "files/paths.hpp"

#include "core/clock.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

namespace fs = std::filesystem;

namespace orbisle {

namespace {

// Length of the valid UTF-8 sequence starting at `i`, 0 when invalid.
std::size_t valid_sequence_at(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return 1;
    std::size_t len = 0;
    if ((b0 & 0xe0) == 0xc0)
        len = 2;
    else if ((b0 & 0xf0) == 0xe0)
        len = 3;
    else if ((b0 & 0xf8) == 0xf0)
        len = 4;
    else
        return 0;
    if (i + len > s.size())
        return 0;
    return is_valid_utf8(s.substr(i, len)) ? len : 0;
}

std::string lossy_utf8(std::string_view s)
{
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = valid_sequence_at(s, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::size_t code_points(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++count;
    return count;
}

// Control characters: C0, DEL and C1 (U+0080 to U+009F, C2 80 to C2 9F).
bool is_control_at(std::string_view s, std::size_t i, std::size_t& length)
{
    const auto b = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b < 0x20 || b == 0x7f)
        return true;
    if (b == 0xc2 && i + 1 < s.size()) {
        const auto next = static_cast<unsigned char>(s[i + 1]);
        length = 2;
        return next >= 0x80 && next <= 0x9f;
    }
    return false;
}

// Invisible characters that change how a name is shown: zero-width and
// direction marks (U+200B to U+200F), embeddings and overrides (U+202A to
// U+202E), isolates (U+2066 to U+2069) and U+FEFF. With an override,
// "invoice<U+202E>gpj.jar" shows as "invoiceraj.jpg".
bool is_format_at(std::string_view s, std::size_t i, std::size_t& length)
{
    if (i + 2 >= s.size())
        return false;
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    const bool format = (b0 == 0xe2 && b1 == 0x80 && ((b2 >= 0x8b && b2 <= 0x8f) || (b2 >= 0xaa && b2 <= 0xae))) ||
                        (b0 == 0xe2 && b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9) ||
                        (b0 == 0xef && b1 == 0xbb && b2 == 0xbf);
    if (format)
        length = 3;
    return format;
}

// The longest prefix of `s` of at most `limit` bytes that ends on a
// character boundary (`s` is valid UTF-8).
std::string_view cut_at_boundary(std::string_view s, std::size_t limit)
{
    if (s.size() <= limit)
        return s;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xc0) == 0x80)
        --end;
    return s.substr(0, end);
}

// Extensions longer than this are taken for part of the name when a name
// must be cut.
constexpr std::size_t kept_extension_limit = 32;

// `name` (valid UTF-8) cut to `limit` bytes, its extension kept when short.
std::string cut_name(std::string_view name, std::size_t limit)
{
    if (name.size() <= limit)
        return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kept_extension_limit) {
        const std::string_view extension = name.substr(dot);
        return std::string(cut_at_boundary(name.substr(0, dot), limit - extension.size())) + std::string(extension);
    }
    return std::string(cut_at_boundary(name, limit));
}

// A name from a site made harmless in the sync folder: not hidden (a site
// could otherwise plant .bash_login in a home folder, and the scan never
// sees hidden files), no control or format characters (a name must show
// what it is), not the trash mirror's name, and short enough for the file
// system.
std::string tame_file_name(std::string name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        std::size_t length = 1;
        if (is_format_at(name, i, length) || is_control_at(name, i, length)) {
            out.push_back('_');
        } else {
            out.append(name, i, length);
        }
        i += length;
    }
    if (out.starts_with('.'))
        out[0] = '_';
    if (ascii_lower(out) == ascii_lower(trash_folder_name))
        out.insert(out.begin(), '_');
    return cut_name(out, max_file_name_bytes);
}

} // namespace

std::string os_error_text(const std::error_code& error)
{
    return error.message();
}

std::string path_text(const fs::path& path)
{
    return lossy_utf8(path.native());
}

std::string safe_file_name(std::string_view text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    // The last component, ignoring empty and "." components the way the
    // platform's path parser does; ".." has no name.
    std::string_view last;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".")
            last = part;
        start = end + 1;
    }
    if (last.empty() || last == ".." || !is_valid_utf8(last) || trim_unicode_whitespace(last).empty())
        return std::string(default_file_name);
    return tame_file_name(std::string(last));
}

fs::path local_path_for(const fs::path& local_root, std::string_view relative)
{
    return local_root / safe_file_name(relative);
}

fs::path trash_path_for(const fs::path& local_root, std::string_view relative)
{
    return local_root / trash_folder_name / safe_file_name(relative);
}

namespace {

// A path's components as the platform parses them ("/" for the root, then
// each name), without the empty component of a trailing separator and
// without "." after the first; read off the text without building paths,
// since these checks run for every file of every scan.
class ComponentCursor {
public:
    explicit ComponentCursor(std::string_view text) : m_text(text) {}

    std::optional<std::string_view> next()
    {
        if (m_at == 0 && !m_text.empty() && m_text.front() == '/') {
            skip_separators();
            m_first = false;
            return std::string_view("/");
        }
        while (m_at < m_text.size()) {
            const std::size_t end = std::min(m_text.find('/', m_at), m_text.size());
            const std::string_view name = m_text.substr(m_at, end - m_at);
            m_at = end;
            skip_separators();
            if (name.empty() || (name == "." && !m_first))
                continue;
            m_first = false;
            return name;
        }
        return std::nullopt;
    }

private:
    void skip_separators()
    {
        while (m_at < m_text.size() && m_text[m_at] == '/')
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_first = true;
};

// Reads `path` past every component of `folder`; false when it does not
// start with them.
bool skip_folder(ComponentCursor& path, const fs::path& folder)
{
    ComponentCursor outer(folder.native());
    while (auto part = outer.next())
        if (path.next() != part)
            return false;
    return true;
}

} // namespace

bool starts_with_components(const fs::path& path, const fs::path& folder)
{
    ComponentCursor inner(path.native());
    return skip_folder(inner, folder);
}

bool is_in_local_trash(const fs::path& local_root, const fs::path& path)
{
    ComponentCursor inner(path.native());
    return skip_folder(inner, local_root) && inner.next() == std::string_view(trash_folder_name);
}

std::optional<std::string> relative_path_of(const fs::path& local_root, const fs::path& path)
{
    ComponentCursor inner(path.native());
    if (!skip_folder(inner, local_root))
        return std::nullopt;
    std::string relative;
    while (auto part = inner.next()) {
        if (!relative.empty())
            relative.push_back('/');
        relative += lossy_utf8(*part);
    }
    return relative;
}

std::optional<std::string> file_modified_at(const fs::path& path)
{
    std::error_code error;
    const auto time = fs::last_write_time(path, error);
    if (error)
        return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(time);
    return format_timestamp(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
}

std::optional<std::uint64_t> file_size(const fs::path& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error)
        return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

Done ensure_parent_dir(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    if (parent.empty())
        return {};
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return fail(os_error_text(error));
    return {};
}

bool same_file(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    if (!fs::exists(a, error) || !fs::exists(b, error))
        return false;
    const auto ca = fs::canonical(a, error);
    if (error)
        return false;
    const auto cb = fs::canonical(b, error);
    if (error)
        return false;
    return ca == cb;
}

bool entry_exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string numbered_stem(const fs::path& path)
{
    const std::string stem = path.stem().native();
    if (stem.empty() || !is_valid_utf8(stem))
        return std::string(default_file_name);
    return stem;
}

std::string numbered_extension(const fs::path& path)
{
    const std::string extension = path.extension().native();
    if (extension.empty() || !is_valid_utf8(extension))
        return {};
    return extension;
}

fs::path numbered_variant(const fs::path& path, int n)
{
    // The suffix must not push a name at the length limit over it.
    const std::string suffix = "-" + std::to_string(n) + numbered_extension(path);
    const std::string stem = numbered_stem(path);
    const std::size_t room = suffix.size() < max_file_name_bytes ? max_file_name_bytes - suffix.size() : 0;
    const std::string_view kept = is_valid_utf8(stem) ? cut_at_boundary(stem, room) : std::string_view(stem);
    return path.parent_path() / (std::string(kept) + suffix);
}

std::optional<fs::path> unscaled_path(const fs::path& path)
{
    const std::string stem = path.stem().native();
    const std::string extension = path.extension().native();
    if (extension.empty() || !is_valid_utf8(stem) || !is_valid_utf8(extension))
        return std::nullopt;
    // The plain name must keep something before "-scaled": "-scaled.jpg"
    // would otherwise point at the hidden file ".jpg".
    if (code_points(stem) <= scaled_stem_suffix.size() || !stem.ends_with(scaled_stem_suffix))
        return std::nullopt;
    return path.parent_path() / (stem.substr(0, stem.size() - scaled_stem_suffix.size()) + extension);
}

bool is_importable_name(const fs::path& name)
{
    const std::string& text = name.native();
    return is_valid_utf8(text) && !text.starts_with('.') && text != skipped_file_name;
}

} // namespace orbisle
