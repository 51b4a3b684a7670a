/*
 * Turns a file's size and a site's limit into either success or a refusal that quotes both sizes.
 * UploadLimit::check measures the file, fetches the limit for the first file it can measure, and
 * leaves the comparison to check_upload_size, which words the refusal through size_text. The
 * answer stays in the object whatever site_url later calls pass, so one object must serve one
 * site.
 */
#include "sync/upload_limit.hpp"

#include "files/paths.hpp"
#include "wp/plugin_client.hpp"

#include <cstdio>

namespace orbisle {

std::string size_text(std::uint64_t bytes)
{
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // 1536 bytes enter as 1.5 and stay in KB; the bound on unit keeps anything past 1024 TB in TB.
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    // One decimal where it says something: 1.5 GB, but 64 MB.
    char text[32];
    std::snprintf(text, sizeof text, value < 100 ? "%.1f" : "%.0f", value);
    std::string number = text;
    if (number.ends_with(".0"))
        number.resize(number.size() - 2);
    return number + " " + units[unit];
}

Done check_upload_size(std::string_view name, std::uint64_t size, std::optional<std::uint64_t> limit)
{
    if (!limit || *limit == 0 || size <= *limit)
        return {};
    return fail(std::string(name) + " is " + size_text(size) + ", more than the largest upload this site accepts (" +
                size_text(*limit) + "); it was not sent.");
}

Done UploadLimit::check(std::string_view site_url, const std::filesystem::path& file, std::string_view name)
{
    // Unreadable files fail where they are read, with the system's text.
    const auto size = orbisle::file_size(file);
    if (!size)
        return {};
    if (!m_asked) {
        // Set before the request, so a status that fails is not asked for again with every file.
        m_asked = true;
        if (auto status = m_state.plugin().get_status(std::string(site_url)))
            m_limit = status->max_upload_size;
    }
    return check_upload_size(name, *size, m_limit);
}

} // namespace orbisle
