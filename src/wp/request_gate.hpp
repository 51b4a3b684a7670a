#pragma once

// A site that answers 429 Too Many Requests or 503 Service Unavailable with
// a Retry-After header has asked for a pause. The gates remember, per site,
// the moment before which nothing more is sent to it, and every plugin
// request of that site passes its gate first: whichever command asks
// (a pulse, the user's own click), an early request fails at once with
// ErrorKind::RateLimited and never reaches the site.

#include "core/error.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orbisle {

// The longest pause honoured: a site that asks for an hour is asked again
// after ten minutes rather than left alone for good.
inline constexpr std::chrono::seconds longest_retry_after{600};

// The pause a Retry-After value asks for: whole seconds, or an HTTP date
// (taken against `now`), capped at longest_retry_after. A date in the past
// asks for no pause (0); a value that is neither asks for nothing.
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value,
                                                     std::chrono::system_clock::time_point now);

// The key of a site's gate: its URL without trailing slashes.
std::string gate_key(std::string_view site_url);

class RequestGates {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Told the first time a site asks for a pause since it last answered
    // normally, so the activity log says so once per run of refusals.
    using Report = std::function<void(std::string_view site_url, std::chrono::seconds wait, long status)>;

    explicit RequestGates(Clock clock = std::chrono::steady_clock::now) : m_clock(std::move(clock)) {}

    void set_clock(Clock clock);
    void set_report(Report report);

    // Fails with ErrorKind::RateLimited while the site's pause lasts.
    Done pass(std::string_view site_url) const;

    // What the site answered: a 429 or 503 with a usable Retry-After starts
    // (or lengthens) its pause; a 2xx ends its run of refusals.
    void answered(std::string_view site_url, long status, const std::optional<std::string>& retry_after);

private:
    struct Gate {
        std::chrono::steady_clock::time_point not_before{};
        long status = 0;
        bool reported = false;
    };

    Clock m_clock;
    Report m_report;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Gate> m_gates;
};

} // namespace orbisle
