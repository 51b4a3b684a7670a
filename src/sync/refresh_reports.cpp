#include "sync/refresh_reports.hpp"

#include <mutex>
#include <set>
#include <string>

namespace orbisle {

namespace {

// Beyond this many remembered reports the memory starts afresh, so a site
// that invents new failures cannot grow it without end (it then repeats
// reports instead).
constexpr std::size_t remembered_reports = 10000;

} // namespace

bool first_report(std::string_view site_id, std::string_view message)
{
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    std::string key;
    key.reserve(site_id.size() + 1 + message.size());
    key.append(site_id).append(1, '\n').append(message);
    std::lock_guard lock(mutex);
    if (reported.contains(key))
        return false;
    if (reported.size() >= remembered_reports)
        reported.clear();
    reported.insert(std::move(key));
    return true;
}

} // namespace orbisle
