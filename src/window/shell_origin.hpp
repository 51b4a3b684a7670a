#pragma once

// The page's own origin, orbisle://app. The bridge answers only this page,
// and the web view never leaves it.

#include <string_view>

namespace orbisle {

inline constexpr std::string_view page_scheme = "orbisle";
inline constexpr std::string_view page_host = "app";
inline constexpr std::string_view page_start_uri = "orbisle://app/index.html";

// True when `uri` belongs to the page's origin: scheme "orbisle", host
// "app", no user info and no port.
bool is_page_origin(std::string_view uri);

// True for http and https URLs, the ones handed to the default browser.
bool is_web_url(std::string_view uri);

} // namespace orbisle
