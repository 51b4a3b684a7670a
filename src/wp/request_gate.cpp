/*
 * Keeps one pause per site: a 429 or 503 with a readable wait pushes the site's deadline forward,
 * and a request checks that deadline before it goes out. answered() turns the header into seconds
 * through retry_after_wait() and stores the deadline under gate_key(); pass() looks up the same
 * key and turns the time left into an error. Dates in the header are compared with the system
 * clock, while the deadline runs on m_clock, which can be swapped. One mutex guards the clock, the
 * report and the gates.
 */
#include "wp/request_gate.hpp"

#include "core/text.hpp"
#include "wp/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace orbisle {

std::optional<std::chrono::seconds> retry_after_wait(std::string_view value, std::chrono::system_clock::time_point now)
{
    const std::string_view text = trim_unicode_whitespace(value);
    if (text.empty())
        return std::nullopt;
    if (std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
        // Digits beyond what fits are a very long wait, which the cap cuts.
        std::uint64_t seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // Compared while still unsigned, so only numbers up to 600 become a duration: "120" gives
        // 120 seconds, "601" gives 600, and so does a number too long for 64 bits.
        if (error == std::errc::result_out_of_range || seconds > std::uint64_t(longest_retry_after.count()))
            return longest_retry_after;
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return std::chrono::seconds(seconds);
    }
    // An HTTP date names a month; libcurl reads the three forms HTTP allows.
    if (std::ranges::none_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return std::nullopt;
    // The view need not end in a null character, which curl_getdate relies on, hence the copy.
    const time_t at = curl_getdate(std::string(text).c_str(), nullptr);
    if (at == -1)
        return std::nullopt;
    const auto wait =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::from_time_t(at) - now);
    // A date 90 seconds ahead gives 90, one already past gives 0, and one an hour ahead gives 600.
    return std::clamp(wait, std::chrono::seconds(0), longest_retry_after);
}

std::string gate_key(std::string_view site_url)
{
    while (!site_url.empty() && site_url.back() == '/')
        site_url.remove_suffix(1);
    return std::string(site_url);
}

void RequestGates::set_clock(Clock clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void RequestGates::set_report(Report report)
{
    std::lock_guard lock(m_mutex);
    m_report = std::move(report);
}

Done RequestGates::pass(std::string_view site_url) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_gates.find(gate_key(site_url));
    if (found == m_gates.end())
        return {};
    const auto now = m_clock();
    const Gate& gate = found->second;
    if (now >= gate.not_before)
        return {};
    // Rounded up: "0 more seconds" would read as a fault.
    const auto left = std::chrono::ceil<std::chrono::seconds>(gate.not_before - now).count();
    return fail(ErrorKind::RateLimited,
                "WordPress asked for a pause (HTTP " + status_text(gate.status) + "); no request is sent to it for " +
                    std::to_string(left) + " more second" + (left == 1 ? "" : "s") + ".");
}

void RequestGates::answered(std::string_view site_url, long status, const std::optional<std::string>& retry_after)
{
    Report report;
    std::chrono::seconds wait{0};
    {
        std::lock_guard lock(m_mutex);
        const std::string key = gate_key(site_url);
        if (status >= 200 && status <= 299) {
            // Only the reported flag is cleared. The deadline stays, so a 2xx that arrives late
            // cannot cut short a pause another answer asked for. Using find() avoids creating a
            // gate for a site that never asked for one.
            if (auto found = m_gates.find(key); found != m_gates.end())
                found->second.reported = false;
            return;
        }
        if ((status != 429 && status != 503) || !retry_after)
            return;
        const auto asked = retry_after_wait(*retry_after, std::chrono::system_clock::now());
        if (!asked)
            return;
        wait = *asked;
        Gate& gate = m_gates[key];
        // Answers of requests sent together may come in any order: the
        // longest pause asked for holds.
        gate.not_before = std::max(gate.not_before, m_clock() + wait);
        gate.status = status;
        if (gate.reported)
            return;
        gate.reported = true;
        report = m_report;
    }
    // Outside the lock: the report writes to the store.
    if (report)
        report(site_url, wait, status);
}

} // namespace orbisle
