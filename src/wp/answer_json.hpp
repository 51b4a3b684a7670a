#pragma once

// Reading the JSON of a site's answers in time linear in their size. The
// insertion-ordered JSON type looks up every new member among the ones
// before it, so one object with a million members would take hours; this
// parser builds the same value while finding members by hash.

#include "core/error.hpp"
#include "core/json.hpp"

#include <string_view>

namespace orbisle {

// Parses a whole text as exactly one JSON value (trailing content fails).
// Members keep their order; a repeated member keeps its first place and its
// last value, as the ordinary parser does.
Result<Json> parse_json_linear(std::string_view text);

} // namespace orbisle
