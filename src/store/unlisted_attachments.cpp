/*
 * Stores a set of attachment ids per site, read back in ascending order and replaced as a whole
 * inside one batch.
 */
#include "store/store_impl.hpp"

namespace orbisle {

Result<std::vector<std::int64_t>> Store::list_unlisted_attachments(std::string_view site_id)
{
    auto s = TRY(m_impl->statement(
        "SELECT wp_attachment_id FROM unlisted_attachments WHERE site_id = ?1 ORDER BY wp_attachment_id"));
    s->bind(1, site_id);
    std::vector<std::int64_t> ids;
    while (TRY(s->step()))
        ids.push_back(TRY(s->integer(0)));
    return ids;
}

Done Store::set_unlisted_attachments(std::string_view site_id, const std::vector<std::int64_t>& attachment_ids)
{
    auto batch = TRY(this->batch());
    {
        // The inner block ends this lease, and so resets the statement, before the inserts begin.
        auto clear = TRY(m_impl->statement("DELETE FROM unlisted_attachments WHERE site_id = ?1"));
        clear->bind(1, site_id);
        TRY(clear->run());
    }
    // An empty list inserts nothing, which leaves the site with an empty set. OR IGNORE skips a
    // row that would break a uniqueness constraint instead of failing.
    for (const std::int64_t id : attachment_ids) {
        auto insert = TRY(m_impl->statement(
            "INSERT OR IGNORE INTO unlisted_attachments (site_id, wp_attachment_id) VALUES (?1, ?2)"));
        insert->bind(1, site_id);
        insert->bind(2, id);
        TRY(insert->run());
    }
    return batch.commit();
}

} // namespace orbisle
