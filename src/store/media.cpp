/*
 * Stores media items in media_items and reads them back singly, as site lists, or as the changes
 * since an earlier list version. for_each_media_item_field drives the column lists, the reading,
 * the binding and the upsert, which keeps them in one field order. Queries end in read_first or
 * read_items, which settle the column positions once and then convert each row field by field.
 * list_items_since checks a version string of the kind list_version returns and answers with
 * changed items and removed ids, or with the whole list when that version cannot be used.
 */
#include "store/store_impl.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <string>

namespace orbisle {

namespace {

// "id, site_id, ...": the columns of media_items in field order; with a
// table alias "m.id AS id, m.site_id AS site_id, ...".
std::string item_columns(std::string_view alias = {})
{
    std::string columns;
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        if (index > 0)
            columns += ", ";
        // The AS gives the column its plain name again, which item_column_positions compares with
        // the field name.
        if (!alias.empty())
            columns += std::string(alias) + "." + std::string(field.name) + " AS ";
        columns += field.name;
    });
    return columns;
}

// Column positions looked up by name once per statement.
using ItemColumns = std::array<int, media_item_field_count>;

Result<ItemColumns> item_column_positions(sqlite::Statement& s)
{
    ItemColumns columns{};
    // The callback cannot return from this function, so the first error waits here, the remaining
    // fields are skipped, and the TRY after the walk passes it on.
    Done found;
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        if (!found)
            return;
        // The select lists the columns in field order; by name only if not.
        if (static_cast<int>(index) < s.column_count() && s.column_name(static_cast<int>(index)) == field.name) {
            columns[index] = static_cast<int>(index);
            return;
        }
        auto position = require_column(s, field.name);
        if (!position)
            found = std::unexpected(position.error());
        else
            columns[index] = *position;
    });
    TRY(std::move(found));
    return columns;
}

// Texts are copied once, straight from SQLite's buffer into the field.
Result<void> read_column(sqlite::Statement& s, int column, std::string_view, std::string& out)
{
    // The view points into memory SQLite may reuse once the statement is stepped again, so the
    // text has to be copied before the next row.
    out.assign(TRY(s.text_view(column)));
    return {};
}

Result<void> read_column(sqlite::Statement& s, int column, std::string_view, std::optional<std::string>& out)
{
    // NULL and empty text stay apart: NULL clears the field, while empty text gives a present but
    // empty string.
    if (s.is_null(column))
        out.reset();
    else
        out.emplace(TRY(s.text_view(column)));
    return {};
}

template <Word E>
Result<void> read_column(sqlite::Statement& s, int column, std::string_view name, E& out)
{
    // A stored text that stored_word does not accept fails the read of the whole item; no default
    // takes its place.
    out = TRY(stored_word<E>(TRY(s.text_view(column)), name));
    return {};
}

template <Word E>
Result<void> read_column(sqlite::Statement& s, int column, std::string_view name, std::optional<E>& out)
{
    if (s.is_null(column))
        out.reset();
    else
        out = TRY(stored_word<E>(TRY(s.text_view(column)), name));
    return {};
}

Result<void> read_column(sqlite::Statement& s, int column, std::string_view, std::optional<std::int64_t>& out)
{
    out = TRY(s.optional_integer(column));
    return {};
}

// filesize is unsigned 64-bit in the record and signed in SQLite; values
// above the signed range were stored wrapped and come back the same way.
Result<void> read_column(sqlite::Statement& s, int column, std::string_view, std::optional<std::uint64_t>& out)
{
    if (auto size = TRY(s.optional_integer(column)))
        out = static_cast<std::uint64_t>(*size);
    else
        out.reset();
    return {};
}

Result<void> read_column(sqlite::Statement& s, int column, std::string_view name, std::optional<std::uint32_t>& out)
{
    const auto value = TRY(s.optional_integer(column));
    if (!value) {
        out.reset();
        return {};
    }
    // Values that do not fit are refused, not cut down: 4294967295 is the largest accepted, while
    // -1 and 4294967296 both fail.
    if (*value < 0 || static_cast<std::uint64_t>(*value) > std::numeric_limits<std::uint32_t>::max())
        return fail("Integral value out of range at index: " + std::to_string(column) + ", name: " + std::string(name));
    out = static_cast<std::uint32_t>(*value);
    return {};
}

Result<MediaItem> read_item(sqlite::Statement& s, const ItemColumns& columns)
{
    MediaItem item;
    Done read;
    // The member's type picks the read_column overload, so a field of a new type needs an overload
    // of its own. After the first failure the other columns are skipped, and the half-filled item
    // is never returned.
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        if (read)
            read = read_column(s, columns[index], field.name, item.*field.member);
    });
    TRY(std::move(read));
    return item;
}

// `expected`: how many rows the caller counted, so the list is allocated
// once instead of moving every item on each growth.
Result<std::vector<MediaItem>> read_items(sqlite::Statement& s, std::size_t expected = 0)
{
    std::vector<MediaItem> items;
    // Only a hint: rows beyond `expected` are still added, and with 0 the list grows as it goes.
    items.reserve(expected);
    // Filled at the first row and reused for the rest, since the columns stay the same while one
    // statement runs. An empty result never looks them up.
    std::optional<ItemColumns> columns;
    while (TRY(s.step())) {
        if (!columns)
            columns = TRY(item_column_positions(s));
        items.push_back(TRY(read_item(s, *columns)));
    }
    return items;
}

Result<std::optional<MediaItem>> read_first(sqlite::Statement& s)
{
    // No row is an empty result here, not an error; get_item is the caller that turns it into a
    // failure.
    if (!TRY(s.step()))
        return std::optional<MediaItem>{};
    const auto columns = TRY(item_column_positions(s));
    return std::optional<MediaItem>{TRY(read_item(s, columns))};
}

// SQLite integers are signed; the record's unsigned sizes are bound as such.
std::optional<std::int64_t> as_signed(const std::optional<std::uint64_t>& value)
{
    if (!value)
        return std::nullopt;
    // A size above 9223372036854775807 becomes negative here, and the matching read_column casts
    // it back. An absent value stays absent and does not become 0.
    return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> as_signed(const std::optional<std::uint32_t>& value)
{
    if (!value)
        return std::nullopt;
    // Any 32-bit value fits, so nothing turns negative here, and the range check on reading
    // accepts whatever was saved this way.
    return static_cast<std::int64_t>(*value);
}

// The general case hands the value on unchanged. The overloads below are a better match for word
// enums and optional unsigned numbers, which have to be converted before they are bound.
template <typename T>
const T& bindable(const T& value)
{
    return value;
}

template <Word E>
std::string_view bindable(const E& value)
{
    return to_text(value);
}

template <Word E>
std::optional<std::string> bindable(const std::optional<E>& value)
{
    if (!value)
        return std::nullopt;
    return std::string(to_text(*value));
}

std::optional<std::int64_t> bindable(const std::optional<std::uint64_t>& value)
{
    return as_signed(value);
}

std::optional<std::int64_t> bindable(const std::optional<std::uint32_t>& value)
{
    return as_signed(value);
}

// The upsert: every column on insert; on update every column but the ones an
// item keeps for life (id, site_id, created_at).
std::string save_item_sql()
{
    std::string values;
    std::string updates;
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        // Parameters are numbered by field index plus one, which is also how save_item binds them.
        // The placeholder is added before the early return below, so the three lifelong columns
        // still get their value on insert.
        values += (index > 0 ? ", ?" : "?") + std::to_string(index + 1);
        if (field.name == "id" || field.name == "site_id" || field.name == "created_at")
            return;
        if (!updates.empty())
            updates += ", ";
        // "excluded" is SQLite's name for the row the insert offered, so the update takes the new
        // values without binding them twice.
        updates += std::string(field.name) + " = excluded." + std::string(field.name);
    });
    return "INSERT INTO media_items (" + item_columns() + ") VALUES (" + values + ") ON CONFLICT(id) DO UPDATE SET "
           + updates;
}

const std::string& select_items()
{
    // The trailing space lets callers append their WHERE directly.
    static const std::string sql = "SELECT " + item_columns() + " FROM media_items ";
    return sql;
}

} // namespace

Done Store::save_item(const MediaItem& item)
{
    static const std::string sql = save_item_sql();
    auto s = TRY(m_impl->statement(sql));
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        s->bind(static_cast<int>(index) + 1, bindable(item.*field.member));
    });
    return s->run();
}

Result<MediaItem> Store::get_item(std::string_view site_id, std::string_view id)
{
    // Both parts must match, so an id that belongs to another site is not found.
    static const std::string sql = select_items() + "WHERE site_id = ?1 AND id = ?2";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, id);
    auto item = TRY(read_first(*s));
    if (!item)
        return fail(std::string(sqlite::no_rows_message));
    return std::move(*item);
}

Result<std::optional<MediaItem>> Store::find_item_by_local_path(std::string_view site_id, std::string_view local_path)
{
    static const std::string sql = select_items() + "WHERE site_id = ?1 AND local_path = ?2 LIMIT 1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, local_path);
    return read_first(*s);
}

Result<std::optional<MediaItem>> Store::find_other_item_by_path_any_case(std::string_view site_id,
                                                                          std::string_view local_path,
                                                                          const std::optional<std::string>& except_id)
{
    // IS NOT also works without an except_id: comparing with NULL by <> would never be true and
    // would hide every row, while "id IS NOT NULL" holds for every item that has an id. NOCASE
    // folds ASCII letters only, so "Photo.JPG" matches "photo.jpg" but "É.jpg" does not match
    // "é.jpg".
    static const std::string sql =
        select_items() + "WHERE site_id = ?1 AND local_path = ?2 COLLATE NOCASE AND id IS NOT ?3 LIMIT 1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, local_path);
    s->bind(3, except_id);
    return read_first(*s);
}

Result<std::optional<MediaItem>> Store::find_item_by_attachment(std::string_view site_id, std::int64_t attachment_id)
{
    static const std::string sql = select_items() + "WHERE site_id = ?1 AND wp_attachment_id = ?2 LIMIT 1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, attachment_id);
    return read_first(*s);
}

const std::string& list_items_sql()
{
    // Shares item_list_order with list_changed_items_sql, so a whole list and a list of changes
    // are sorted alike.
    static const std::string sql = select_items() + "WHERE site_id = ?1 ORDER BY " + std::string(item_list_order);
    return sql;
}

// The items of a site whose latest change is newer than ?2, in list order.
// The change log leads (CROSS JOIN keeps it outside), so the work grows with
// the changes, not with the site.
const std::string& list_changed_items_sql()
{
    static const std::string sql = "SELECT " + item_columns("m")
                                   + " FROM media_item_changes AS c CROSS JOIN media_items AS m ON m.id = c.item_id "
                                     "AND m.site_id = c.site_id WHERE c.site_id = ?1 AND c.seq > ?2 AND c.removed = 0 "
                                     "ORDER BY "
                                   + std::string(item_list_order);
    return sql;
}

Result<std::vector<MediaItem>> Store::list_items(std::string_view site_id)
{
    auto s = TRY(m_impl->statement(list_items_sql()));
    s->bind(1, site_id);
    // The count only sizes the allocation; the rows returned come from the select alone.
    return read_items(*s, TRY(count_items(site_id)));
}

namespace {

// The counter of `since` when it is a version of this database and site
// that the change log still covers.
std::optional<std::int64_t> usable_version(std::string_view since, std::string_view prefix, std::int64_t current)
{
    // The prefix holds the database id and the site id, so a version taken from another database
    // or for another site is turned down here.
    if (!since.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = since.substr(prefix.size());
    std::int64_t counter = -1;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), counter);
    // The whole rest must be a number: "12x" stops early and is refused, as is an empty rest. "-5"
    // parses, and the range check below refuses it.
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty() || digits[0] == '+')
        return std::nullopt;
    // With a current counter of 100 and a span of 30, for example, 70 to 100 would be accepted. 69
    // would reach back further than the log is relied on, and 101 names a state this database has
    // not reached.
    if (counter < 0 || counter > current || counter < current - removal_log_span)
        return std::nullopt;
    return counter;
}

// A site's list version without its counter ("<database id>:<site id>:"),
// and the counter.
struct VersionParts {
    std::string prefix;
    std::int64_t counter = 0;
};

// One counter row serves all sites, so the number in a site's version is not a count of that
// site's own changes.
constexpr std::string_view version_parts_sql = "SELECT database_id, seq FROM media_change_counter WHERE id = 1";

Result<VersionParts> version_parts(const StatementLease& s, std::string_view site_id)
{
    if (!TRY(s->step()))
        return fail(std::string(sqlite::no_rows_message));
    // The closing colon keeps site ids apart: the prefix for site "a" does not match a version
    // made for site "a1".
    return VersionParts{TRY(s->text(0)) + ":" + std::string(site_id) + ":", TRY(s->integer(1))};
}

} // namespace

Result<std::string> Store::list_version(std::string_view site_id)
{
    auto parts = TRY(version_parts(TRY(m_impl->statement(version_parts_sql)), site_id));
    return parts.prefix + std::to_string(parts.counter);
}

Result<MediaList> Store::list_items_since(std::string_view site_id, std::string_view since)
{
    // One read transaction: the version names exactly the state the items show.
    auto batch = TRY(this->batch());
    auto [version, current] = TRY(version_parts(TRY(m_impl->statement(version_parts_sql)), site_id));
    auto from = usable_version(since, version, current);
    // The counter is added only now because usable_version had to compare `since` with the bare
    // prefix. Both results below carry this complete version.
    version += std::to_string(current);
    // A removed site's marks went with it: only the whole (empty) list is right.
    if (from) {
        auto s = TRY(m_impl->statement("SELECT EXISTS (SELECT 1 FROM sites WHERE id = ?1)"));
        s->bind(1, site_id);
        if (!TRY(s->step()) || TRY(s->integer(0)) == 0)
            from.reset();
    }
    if (!from) {
        auto items = TRY(list_items(site_id));
        TRY(batch.commit());
        // The flag is true for a whole list and false for the list of changes below. No removed
        // ids are needed here, since an item missing from a whole list is gone.
        return MediaList(std::move(items), ListChanges{std::move(version), true, {}});
    }

    std::vector<MediaItem> items;
    ListChanges changes{std::move(version), false, {}};
    {
        auto changed = TRY(m_impl->statement(list_changed_items_sql()));
        changed->bind(1, site_id);
        // The bound is exclusive: for a version with counter 40, changes from 41 on are listed, as
        // 40 was already part of the state that version names.
        changed->bind(2, *from);
        items = TRY(read_items(*changed));
    }
    {
        // Removed items are reported by id, straight from the log and without a join to
        // media_items. The bound is the same as for the changed items, so both halves cover the
        // same stretch of changes.
        auto removed = TRY(m_impl->statement("SELECT item_id FROM media_item_changes "
                                             "WHERE site_id = ?1 AND seq > ?2 AND removed = 1 ORDER BY item_id"));
        removed->bind(1, site_id);
        removed->bind(2, *from);
        while (TRY(removed->step()))
            changes.removed.push_back(TRY(removed->text(0)));
    }
    TRY(batch.commit());
    return MediaList(std::move(items), std::move(changes));
}

Result<std::vector<MediaItem>> Store::list_items_with_status(std::string_view site_id, SyncStatus status)
{
    // Sorted by file name without regard to ASCII case, not by item_list_order as the full list
    // is.
    static const std::string sql =
        select_items() + "WHERE site_id = ?1 AND sync_status = ?2 ORDER BY filename COLLATE NOCASE ASC";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, to_text(status));
    return read_items(*s);
}

Done Store::delete_item(std::string_view site_id, std::string_view id)
{
    auto s = TRY(m_impl->statement("DELETE FROM media_items WHERE site_id = ?1 AND id = ?2"));
    s->bind(1, site_id);
    s->bind(2, id);
    return s->run();
}

Result<std::size_t> Store::count_items(std::string_view site_id)
{
    auto s = TRY(m_impl->statement("SELECT count(*) FROM media_items WHERE site_id = ?1"));
    s->bind(1, site_id);
    // count(*) yields a row even for a site without items, so 0 normally comes from the count
    // itself and not from this branch.
    if (!TRY(s->step()))
        return 0;
    return static_cast<std::size_t>(TRY(s->integer(0)));
}

Result<bool> Store::has_items(std::string_view site_id)
{
    // EXISTS can stop at the first matching row, so this costs less than count_items on a large
    // site.
    auto s = TRY(m_impl->statement("SELECT EXISTS (SELECT 1 FROM media_items WHERE site_id = ?1)"));
    s->bind(1, site_id);
    if (!TRY(s->step()))
        return false;
    return TRY(s->integer(0)) != 0;
}

} // namespace orbisle
