/*
 * Sorts URIs into the page's own and those of the web, by their text alone. The page's prefix must
 * match exactly in case, while web schemes match in any case.
 */
#include "window/shell_origin.hpp"

#include <algorithm>

namespace orbisle {

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    // The text is cut to the prefix's length because equal also compares lengths.
    return std::ranges::equal(text.substr(0, prefix.size()), prefix, [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

} // namespace

bool is_page_origin(std::string_view uri)
{
    constexpr std::string_view prefix = "orbisle://app";
    if (!uri.starts_with(prefix))
        return false;
    const auto rest = uri.substr(prefix.size());
    // The authority ends here; anything else ("app.example", "app:8080",
    // "app@host") is a different origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_web_url(std::string_view uri)
{
    return starts_with_ignoring_case(uri, "http://") || starts_with_ignoring_case(uri, "https://");
}

} // namespace orbisle
