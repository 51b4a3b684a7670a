/*
 * Looks up media types by extension in a hash map built from the compiled table on first use; a
 * path is first reduced to its last extension, then takes the same lookup.
 */
#include "files/mime.hpp"

#include "core/text.hpp"

#include <string_view>
#include <unordered_map>

namespace orbisle {

namespace mime_table {
// Extensions must be lower case and without the dot, since lookups are made in that form.
struct Entry {
    const char* extension;
    const char* type;
};
// Defined in the generated mime_table.cpp, one entry per extension.
extern const Entry entries[];
extern const std::size_t entry_count;
} // namespace mime_table

namespace {

const std::unordered_map<std::string_view, std::string_view>& table()
{
    static const auto map = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        m.reserve(mime_table::entry_count);
        // emplace() leaves an existing key alone, so the first entry for an extension wins. The
        // map holds views into the table's strings and copies none.
        for (std::size_t i = 0; i < mime_table::entry_count; ++i)
            m.emplace(mime_table::entries[i].extension, mime_table::entries[i].type);
        return m;
    }();
    return map;
}

} // namespace

std::optional<std::string> mime_type_for_extension(std::string_view extension)
{
    if (extension.empty())
        return std::nullopt;
    const auto found = table().find(ascii_lower(extension));
    if (found == table().end())
        return std::nullopt;
    return std::string(found->second);
}

std::optional<std::string> mime_type_for_path(const std::filesystem::path& path)
{
    const std::string extension = path.extension().native();
    // "photo." has the extension "." and is turned away here; "a.tar.gz" goes on as "gz".
    if (extension.size() < 2 || !is_valid_utf8(extension))
        return std::nullopt;
    return mime_type_for_extension(std::string_view(extension).substr(1));
}

} // namespace orbisle
