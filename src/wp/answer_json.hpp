#pragma once

// Reading the JSON of a site's answers in time linear in their size. The
// insertion-ordered JSON type looks up every new member among the ones
// before it, so one object with a million members would take hours; this
// parser builds the same value while finding members by hash.

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstddef>
#include <string_view>

namespace orbisle {

// The deepest nesting of arrays and objects an answer may have; the
// plugin's records need four levels.
inline constexpr std::size_t max_answer_json_depth = 64;

// Parses a whole text as exactly one JSON value (trailing content fails).
// Members keep their order; a repeated member keeps its first place and its
// last value, as the ordinary parser does. Deeper nesting than
// max_answer_json_depth fails ("JSON nested deeper than 64 levels").
Result<Json> parse_json_linear(std::string_view text);

} // namespace orbisle
