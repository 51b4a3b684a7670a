#include "store/store_impl.hpp"

#include <limits>

namespace orbisle {

namespace {

constexpr std::string_view item_columns =
    "id, site_id, wp_attachment_id, local_path, remote_path, remote_url, thumbnail_url, filename, mime_type, "
    "file_hash, local_hash, remote_hash, ignored_local_hash, ignored_remote_hash, ignored_status, ignored_at, "
    "filesize, local_modified_at, remote_modified_at, last_synced_at, sync_status, conflict_state, alt_text, "
    "caption, description, width, height, created_at, updated_at";

// Column positions looked up by name once per statement.
struct ItemColumns {
    int id, site_id, wp_attachment_id, local_path, remote_path, remote_url, thumbnail_url, filename, mime_type,
        file_hash, local_hash, remote_hash, ignored_local_hash, ignored_remote_hash, ignored_status, ignored_at,
        filesize, local_modified_at, remote_modified_at, last_synced_at, sync_status, conflict_state, alt_text,
        caption, description, width, height, created_at, updated_at;

    static Result<ItemColumns> of(sqlite::Statement& s)
    {
        ItemColumns c{};
        c.id = TRY(require_column(s, "id"));
        c.site_id = TRY(require_column(s, "site_id"));
        c.wp_attachment_id = TRY(require_column(s, "wp_attachment_id"));
        c.local_path = TRY(require_column(s, "local_path"));
        c.remote_path = TRY(require_column(s, "remote_path"));
        c.remote_url = TRY(require_column(s, "remote_url"));
        c.thumbnail_url = TRY(require_column(s, "thumbnail_url"));
        c.filename = TRY(require_column(s, "filename"));
        c.mime_type = TRY(require_column(s, "mime_type"));
        c.file_hash = TRY(require_column(s, "file_hash"));
        c.local_hash = TRY(require_column(s, "local_hash"));
        c.remote_hash = TRY(require_column(s, "remote_hash"));
        c.ignored_local_hash = TRY(require_column(s, "ignored_local_hash"));
        c.ignored_remote_hash = TRY(require_column(s, "ignored_remote_hash"));
        c.ignored_status = TRY(require_column(s, "ignored_status"));
        c.ignored_at = TRY(require_column(s, "ignored_at"));
        c.filesize = TRY(require_column(s, "filesize"));
        c.local_modified_at = TRY(require_column(s, "local_modified_at"));
        c.remote_modified_at = TRY(require_column(s, "remote_modified_at"));
        c.last_synced_at = TRY(require_column(s, "last_synced_at"));
        c.sync_status = TRY(require_column(s, "sync_status"));
        c.conflict_state = TRY(require_column(s, "conflict_state"));
        c.alt_text = TRY(require_column(s, "alt_text"));
        c.caption = TRY(require_column(s, "caption"));
        c.description = TRY(require_column(s, "description"));
        c.width = TRY(require_column(s, "width"));
        c.height = TRY(require_column(s, "height"));
        c.created_at = TRY(require_column(s, "created_at"));
        c.updated_at = TRY(require_column(s, "updated_at"));
        return c;
    }
};

template <typename T>
Result<std::optional<T>> narrow(sqlite::Statement& s, int column, const char* name)
{
    const auto value = TRY(s.optional_integer(column));
    if (!value)
        return std::optional<T>{};
    if (*value < 0 || static_cast<std::uint64_t>(*value) > std::numeric_limits<T>::max())
        return fail("Integral value out of range at index: " + std::to_string(column) + ", name: " + name);
    return std::optional<T>{static_cast<T>(*value)};
}

Result<MediaItem> read_item(sqlite::Statement& s, const ItemColumns& c)
{
    MediaItem item;
    item.id = TRY(s.text(c.id));
    item.site_id = TRY(s.text(c.site_id));
    item.wp_attachment_id = TRY(s.optional_integer(c.wp_attachment_id));
    item.local_path = TRY(s.optional_text(c.local_path));
    item.remote_path = TRY(s.optional_text(c.remote_path));
    item.remote_url = TRY(s.optional_text(c.remote_url));
    item.thumbnail_url = TRY(s.optional_text(c.thumbnail_url));
    item.filename = TRY(s.text(c.filename));
    item.mime_type = TRY(s.optional_text(c.mime_type));
    item.file_hash = TRY(s.optional_text(c.file_hash));
    item.local_hash = TRY(s.optional_text(c.local_hash));
    item.remote_hash = TRY(s.optional_text(c.remote_hash));
    item.ignored_local_hash = TRY(s.optional_text(c.ignored_local_hash));
    item.ignored_remote_hash = TRY(s.optional_text(c.ignored_remote_hash));
    item.ignored_status = TRY(s.optional_text(c.ignored_status));
    item.ignored_at = TRY(s.optional_text(c.ignored_at));
    // filesize is unsigned 64-bit in the record and signed in SQLite; values
    // above the signed range were stored wrapped and come back the same way.
    if (auto size = TRY(s.optional_integer(c.filesize)))
        item.filesize = static_cast<std::uint64_t>(*size);
    item.local_modified_at = TRY(s.optional_text(c.local_modified_at));
    item.remote_modified_at = TRY(s.optional_text(c.remote_modified_at));
    item.last_synced_at = TRY(s.optional_text(c.last_synced_at));
    item.sync_status = TRY(s.text(c.sync_status));
    item.conflict_state = TRY(s.optional_text(c.conflict_state));
    item.alt_text = TRY(s.text(c.alt_text));
    item.caption = TRY(s.text(c.caption));
    item.description = TRY(s.text(c.description));
    item.width = TRY(narrow<std::uint32_t>(s, c.width, "width"));
    item.height = TRY(narrow<std::uint32_t>(s, c.height, "height"));
    item.created_at = TRY(s.text(c.created_at));
    item.updated_at = TRY(s.text(c.updated_at));
    return item;
}

Result<std::vector<MediaItem>> read_items(sqlite::Statement& s)
{
    std::vector<MediaItem> items;
    std::optional<ItemColumns> columns;
    while (TRY(s.step())) {
        if (!columns)
            columns = TRY(ItemColumns::of(s));
        items.push_back(TRY(read_item(s, *columns)));
    }
    return items;
}

Result<std::optional<MediaItem>> read_first(sqlite::Statement& s)
{
    if (!TRY(s.step()))
        return std::optional<MediaItem>{};
    const auto columns = TRY(ItemColumns::of(s));
    return std::optional<MediaItem>{TRY(read_item(s, columns))};
}

std::optional<std::int64_t> as_signed(const std::optional<std::uint64_t>& value)
{
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::optional<std::int64_t> as_signed(const std::optional<std::uint32_t>& value)
{
    if (!value)
        return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

const std::string& select_items()
{
    static const std::string sql = "SELECT " + std::string(item_columns) + " FROM media_items ";
    return sql;
}

} // namespace

Done Store::save_item(const MediaItem& item)
{
    static const std::string sql =
        "INSERT INTO media_items (" + std::string(item_columns) +
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, "
        "?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29) "
        "ON CONFLICT(id) DO UPDATE SET wp_attachment_id = excluded.wp_attachment_id, "
        "local_path = excluded.local_path, remote_path = excluded.remote_path, remote_url = excluded.remote_url, "
        "thumbnail_url = excluded.thumbnail_url, filename = excluded.filename, mime_type = excluded.mime_type, "
        "file_hash = excluded.file_hash, local_hash = excluded.local_hash, remote_hash = excluded.remote_hash, "
        "ignored_local_hash = excluded.ignored_local_hash, ignored_remote_hash = excluded.ignored_remote_hash, "
        "ignored_status = excluded.ignored_status, ignored_at = excluded.ignored_at, "
        "filesize = excluded.filesize, local_modified_at = excluded.local_modified_at, "
        "remote_modified_at = excluded.remote_modified_at, last_synced_at = excluded.last_synced_at, "
        "sync_status = excluded.sync_status, conflict_state = excluded.conflict_state, "
        "alt_text = excluded.alt_text, caption = excluded.caption, description = excluded.description, "
        "width = excluded.width, height = excluded.height, updated_at = excluded.updated_at";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, item.id);
    s->bind(2, item.site_id);
    s->bind(3, item.wp_attachment_id);
    s->bind(4, item.local_path);
    s->bind(5, item.remote_path);
    s->bind(6, item.remote_url);
    s->bind(7, item.thumbnail_url);
    s->bind(8, item.filename);
    s->bind(9, item.mime_type);
    s->bind(10, item.file_hash);
    s->bind(11, item.local_hash);
    s->bind(12, item.remote_hash);
    s->bind(13, item.ignored_local_hash);
    s->bind(14, item.ignored_remote_hash);
    s->bind(15, item.ignored_status);
    s->bind(16, item.ignored_at);
    s->bind(17, as_signed(item.filesize));
    s->bind(18, item.local_modified_at);
    s->bind(19, item.remote_modified_at);
    s->bind(20, item.last_synced_at);
    s->bind(21, item.sync_status);
    s->bind(22, item.conflict_state);
    s->bind(23, item.alt_text);
    s->bind(24, item.caption);
    s->bind(25, item.description);
    s->bind(26, as_signed(item.width));
    s->bind(27, as_signed(item.height));
    s->bind(28, item.created_at);
    s->bind(29, item.updated_at);
    return s->run();
}

Result<MediaItem> Store::get_item(std::string_view site_id, std::string_view id)
{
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

Result<std::optional<MediaItem>> Store::find_item_by_attachment(std::string_view site_id, std::int64_t attachment_id)
{
    static const std::string sql = select_items() + "WHERE site_id = ?1 AND wp_attachment_id = ?2 LIMIT 1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, attachment_id);
    return read_first(*s);
}

Result<std::vector<MediaItem>> Store::list_items(std::string_view site_id)
{
    static const std::string sql =
        select_items() +
        "WHERE site_id = ?1 ORDER BY CASE sync_status WHEN 'conflict' THEN 0 WHEN 'error' THEN 1 "
        "WHEN 'pending_upload' THEN 2 WHEN 'pending_replace' THEN 3 WHEN 'pending_download' THEN 4 ELSE 5 END, "
        "filename COLLATE NOCASE ASC";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    return read_items(*s);
}

Result<std::vector<MediaItem>> Store::list_items_with_status(std::string_view site_id, std::string_view status)
{
    static const std::string sql =
        select_items() + "WHERE site_id = ?1 AND sync_status = ?2 ORDER BY filename COLLATE NOCASE ASC";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, site_id);
    s->bind(2, status);
    return read_items(*s);
}

Done Store::delete_item(std::string_view site_id, std::string_view id)
{
    auto s = TRY(m_impl->statement("DELETE FROM media_items WHERE site_id = ?1 AND id = ?2"));
    s->bind(1, site_id);
    s->bind(2, id);
    return s->run();
}

} // namespace orbisle
