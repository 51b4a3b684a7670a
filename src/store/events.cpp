/*
 * Writes sync events to the sync_events table and reads them back in filtered pages, newest first.
 * The count and the page query embed the same WHERE clause and bind the same four parameters, so a
 * total and the rows it describes follow one rule. Totals are kept per site in
 * m_impl->event_totals under the normalised filter values. Recording an event drops its site's
 * totals, so the next listing counts again.
 */
#include "core/clock.hpp"
#include "core/text.hpp"
#include "core/vocabulary.hpp"
#include "store/store_impl.hpp"

#include <algorithm>

namespace orbisle {

namespace {

// Adds the quotes but does not double a quote inside the text, so it suits only the fixed
// vocabulary words put into the filter.
std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// The filter shared by the count and the page query. Parameters: site (1),
// query (2), source (3), action (4). The activity types and their groups
// come from the fixed vocabulary, never from the caller.
const std::string& event_filter()
{
    static const std::string filter = [] {
        // The two CASE expressions turn a stored event_type into its source or action word while
        // the query runs, so both filters need nothing but event_type in the row.
        std::string types, source_case = "CASE event_type", action_case = "CASE event_type";
        for (const auto& a : activity_types) {
            const auto type = quoted(to_text(a.type));
            types += (types.empty() ? "" : ", ") + type;
            source_case += " WHEN " + type + " THEN " + quoted(a.source);
            action_case += " WHEN " + type + " THEN " + quoted(a.action);
        }
        source_case += " END";
        action_case += " END";
        // An empty ?2, or "all" in ?3 or ?4, makes its condition true for every row, so one
        // statement text serves all filter combinations. The columns are lowercased here, so ?2
        // must arrive in lower case to match.
        return "WHERE site_id = ?1 AND event_type IN (" + types +
               ") AND (?2 = '' OR lower(event_type) LIKE '%' || ?2 || '%' "
               "OR lower(COALESCE(message, '')) LIKE '%' || ?2 || '%') "
               "AND (?3 = 'all' OR " +
               source_case + " = ?3) AND (?4 = 'all' OR " + action_case + " = ?4)";
    }();
    return filter;
}

// An absent or unknown filter word widens the search to "all" instead of failing the request or
// matching nothing.
template <std::size_t N>
std::string kept_or_all(const std::optional<std::string>& value, const std::array<std::string_view, N>& allowed)
{
    if (value && is_one_of(*value, allowed))
        return *value;
    return "all";
}

constexpr std::array<std::string_view, 3> source_filters{"local", "remote", "sync"};
constexpr std::array<std::string_view, 6> action_filters{"added", "uploaded", "replaced",
                                                         "trashed", "restored", "deleted"};

} // namespace

Result<SyncEvent> Store::record_event(std::string_view site_id, std::optional<std::string> media_item_id,
                                      EventType event_type, EventStatus status,
                                      std::optional<std::string> message, std::string created_at)
{
    SyncEvent event{new_uuid(), std::string(site_id), std::move(media_item_id), event_type,
                    status,     std::move(message),   std::move(created_at)};
    // Other event types come back as a complete event with a fresh id but leave no row, so a
    // returned id does not prove that the event was stored.
    if (!is_activity_type(event.event_type))
        return event;
    auto s = TRY(m_impl->statement("INSERT INTO sync_events (id, site_id, media_item_id, event_type, status, "
                                   "message, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    s->bind(1, event.id);
    s->bind(2, event.site_id);
    s->bind(3, event.media_item_id);
    s->bind(4, to_text(event.event_type));
    s->bind(5, to_text(event.status));
    s->bind(6, event.message);
    s->bind(7, event.created_at);
    // The new row may match several kept filters, so all totals of the site go. If the insert then
    // fails, the cost is one extra count.
    m_impl->event_totals.erase(event.site_id);
    TRY(s->run());
    return event;
}

Result<EventPage> Store::list_events(const EventQuery& request)
{
    // Out-of-range paging is corrected, not refused: a size of 0 becomes 1 and 500 becomes 100.
    // The result reports the values really used.
    std::uint32_t per_page = request.per_page.value_or(25);
    per_page = std::clamp<std::uint32_t>(per_page, 1, 100);
    const std::string query = ascii_lower(trim_unicode_whitespace(request.query.value_or("")));
    const std::string source = kept_or_all(request.source, source_filters);
    const std::string action = kept_or_all(request.action, action_filters);

    auto bind_filter = [&](sqlite::Statement& s) {
        s.bind(1, request.site_id);
        s.bind(2, query);
        s.bind(3, source);
        s.bind(4, action);
    };

    std::uint32_t total = 0;
    auto& totals = m_impl->event_totals[request.site_id];
    // Page and page size stay out of the key because they do not change the total.
    const auto filters = std::make_tuple(query, source, action);
    if (auto known = totals.find(filters); known != totals.end()) {
        total = known->second;
    } else {
        static const std::string sql = "SELECT COUNT(*) FROM sync_events " + event_filter();
        auto s = TRY(m_impl->statement(sql));
        bind_filter(*s);
        // The count is capped at 4294967295 so that it cannot wrap in the 32-bit total.
        if (TRY(s->step()))
            total = static_cast<std::uint32_t>(std::min<std::int64_t>(TRY(s->integer(0)), 0xffffffffLL));
        // A few searches per site at most are worth keeping.
        if (totals.size() >= 16)
            totals.clear();
        totals.emplace(filters, total);
    }
    // Rounds up: 51 events at 25 a page give (51 + 24) / 25 = 3 pages. No events would give 0,
    // which is raised to 1 so that the clamp below has a valid range. The sum is 64-bit because a
    // total near the cap would overflow.
    const std::uint32_t total_pages =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>((std::uint64_t{total} + per_page - 1) / per_page));
    std::uint32_t page = std::clamp<std::uint32_t>(request.page.value_or(1), 1, total_pages);

    EventPage result;
    result.page = page;
    result.per_page = per_page;
    result.total = total;
    result.total_pages = total_pages;

    static const std::string sql = "SELECT id, site_id, media_item_id, event_type, status, message, created_at "
                                   "FROM sync_events " +
                                   event_filter() + " ORDER BY created_at DESC LIMIT ?5 OFFSET ?6";
    auto s = TRY(m_impl->statement(sql));
    bind_filter(*s);
    s->bind(5, static_cast<std::int64_t>(per_page));
    // Page 3 at 25 a page skips 50 rows. The product is taken in 64 bits, so a high page number
    // does not wrap.
    s->bind(6, static_cast<std::int64_t>(page - 1) * per_page);
    while (TRY(s->step())) {
        SyncEvent event;
        event.id = TRY(s->text(TRY(require_column(*s, "id"))));
        event.site_id = TRY(s->text(TRY(require_column(*s, "site_id"))));
        event.media_item_id = TRY(s->optional_text(TRY(require_column(*s, "media_item_id"))));
        event.event_type = TRY(read_word<EventType>(*s, "event_type"));
        event.status = TRY(read_word<EventStatus>(*s, "status"));
        event.message = TRY(s->optional_text(TRY(require_column(*s, "message"))));
        event.created_at = TRY(s->text(TRY(require_column(*s, "created_at"))));
        result.items.push_back(std::move(event));
    }
    return result;
}

} // namespace orbisle
