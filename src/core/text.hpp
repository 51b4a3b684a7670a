#pragma once

#include <string>
#include <string_view>

namespace orbisle {

// Removes leading and trailing Unicode white space (the White_Space
// property, not only ASCII). Invalid UTF-8 is left as it is.
std::string_view trim_unicode_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view text);

// ASCII-only lower-casing (as SQLite's lower()).
std::string ascii_lower(std::string_view text);

} // namespace orbisle
