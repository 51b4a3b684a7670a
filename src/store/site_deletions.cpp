/*
 * Keeps a per-site log of deletion times in the site_deletions table: one call adds a row, one
 * counts the rows later than a time, and one drops the old rows.
 */
#include "store/store_impl.hpp"

namespace orbisle {

Result<std::size_t> Store::count_site_deletions_since(std::string_view site_id, std::int64_t since)
{
    // The bound is strict: with since 100 a row at 100 is not counted, and the purge below deletes
    // that same row when before is 100.
    auto s = TRY(m_impl->statement("SELECT COUNT(*) FROM site_deletions WHERE site_id = ?1 AND deleted_at > ?2"));
    s->bind(1, site_id);
    s->bind(2, since);
    TRY(s->step());
    return static_cast<std::size_t>(TRY(s->integer(0)));
}

Done Store::record_site_deletion(std::string_view site_id, std::int64_t at)
{
    auto s = TRY(m_impl->statement("INSERT INTO site_deletions (site_id, deleted_at) VALUES (?1, ?2)"));
    s->bind(1, site_id);
    s->bind(2, at);
    TRY(s->step());
    return {};
}

Done Store::forget_site_deletions_before(std::string_view site_id, std::int64_t before)
{
    auto s = TRY(m_impl->statement("DELETE FROM site_deletions WHERE site_id = ?1 AND deleted_at <= ?2"));
    s->bind(1, site_id);
    s->bind(2, before);
    TRY(s->step());
    return {};
}

} // namespace orbisle
