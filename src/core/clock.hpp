#pragma once

#include <chrono>
#include <string>

namespace orbisle {

// UTC RFC 3339 text with whole seconds and the suffix Z, e.g.
// 2026-03-01T14:05:09Z. Text order equals time order.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// The current time in the form above.
std::string now_timestamp();

// A random version-4 UUID, lowercase and hyphenated (from OpenSSL's CSPRNG).
std::string new_uuid();

} // namespace orbisle
