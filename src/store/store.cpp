#include "store/store.hpp"

#include "store/store_impl.hpp"

#include <sqlite3.h>

#include <exception>
#include <optional>
#include <system_error>
#include <vector>

namespace orbisle {

namespace {

constexpr const char* schema_script = R"sql(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS sites (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    url TEXT NOT NULL,
    local_root TEXT NOT NULL,
    username TEXT NOT NULL,
    site_icon_url TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    folder_marked INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS media_items (
    id TEXT PRIMARY KEY,
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    wp_attachment_id INTEGER,
    local_path TEXT,
    remote_path TEXT,
    remote_url TEXT,
    thumbnail_url TEXT,
    filename TEXT NOT NULL,
    mime_type TEXT,
    file_hash TEXT,
    local_hash TEXT,
    remote_hash TEXT,
    ignored_local_hash TEXT,
    ignored_remote_hash TEXT,
    ignored_status TEXT,
    ignored_at TEXT,
    filesize INTEGER,
    local_modified_at TEXT,
    remote_modified_at TEXT,
    last_synced_at TEXT,
    sync_status TEXT NOT NULL,
    conflict_state TEXT,
    alt_text TEXT NOT NULL DEFAULT '',
    caption TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '',
    width INTEGER,
    height INTEGER,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS site_settings (
    site_id TEXT PRIMARY KEY REFERENCES sites(id) ON DELETE CASCADE,
    auto_sync_mode TEXT NOT NULL DEFAULT 'push',
    local_delete_behavior TEXT NOT NULL DEFAULT 'ask',
    remote_delete_behavior TEXT NOT NULL DEFAULT 'ask',
    remote_refresh_interval_seconds INTEGER NOT NULL DEFAULT 10,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_events (
    id TEXT PRIMARY KEY,
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    media_item_id TEXT,
    event_type TEXT NOT NULL,
    status TEXT NOT NULL,
    message TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_queue (
    id TEXT PRIMARY KEY,
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    media_item_id TEXT,
    action TEXT NOT NULL,
    status TEXT NOT NULL,
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS file_hashes (
    path TEXT PRIMARY KEY,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    size INTEGER NOT NULL,
    modified_ns INTEGER NOT NULL,
    changed_ns INTEGER NOT NULL,
    hash TEXT NOT NULL,
    hashed_at_ns INTEGER NOT NULL
) WITHOUT ROWID;
-- Attachments the last complete listing of a site did not show: one more
-- listing without them is needed before they count as deleted.
CREATE TABLE IF NOT EXISTS unlisted_attachments (
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    wp_attachment_id INTEGER NOT NULL,
    PRIMARY KEY (site_id, wp_attachment_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_media_items_site_id ON media_items(site_id);
-- The pending items of a site, which the pulses ask for every few seconds,
-- without reading every row of a large library.
CREATE INDEX IF NOT EXISTS idx_media_items_site_status ON media_items(site_id, sync_status);
CREATE UNIQUE INDEX IF NOT EXISTS idx_media_items_site_attachment
    ON media_items(site_id, wp_attachment_id) WHERE wp_attachment_id IS NOT NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_media_items_site_local_path
    ON media_items(site_id, local_path) WHERE local_path IS NOT NULL;
-- Finds a name another item holds in another case without reading the
-- whole site: a first refresh asks once per attachment.
CREATE INDEX IF NOT EXISTS idx_media_items_site_local_path_nocase
    ON media_items(site_id, local_path COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS idx_sync_events_site_created ON sync_events(site_id, created_at DESC);
-- Local files deleted on a site's word, by Unix time in seconds: the site's
-- deletion budget, kept across restarts.
CREATE TABLE IF NOT EXISTS site_deletions (
    site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
    deleted_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_site_deletions_site_time ON site_deletions(site_id, deleted_at);
)sql";

struct ColumnUpgrade {
    const char* table;
    const char* column;
    const char* definition;
};

// Columns added after the first release, applied in this order.
constexpr ColumnUpgrade column_upgrades[] = {
    {"sites", "site_icon_url", "TEXT"},
    {"media_items", "thumbnail_url", "TEXT"},
    {"site_settings", "auto_sync_mode", "TEXT NOT NULL DEFAULT 'push'"},
    {"site_settings", "remote_refresh_interval_seconds", "INTEGER NOT NULL DEFAULT 10"},
    {"media_items", "ignored_local_hash", "TEXT"},
    {"media_items", "ignored_remote_hash", "TEXT"},
    {"media_items", "ignored_status", "TEXT"},
    {"media_items", "ignored_at", "TEXT"},
    {"sites", "folder_marked", "INTEGER NOT NULL DEFAULT 0"},
};

Done ensure_column(sqlite::Database& db, const ColumnUpgrade& upgrade)
{
    // Table names come from the fixed list above, never from outside.
    auto stmt = TRY(sqlite::Statement::prepare(db.handle(), std::string("PRAGMA table_info(") + upgrade.table + ")"));
    while (TRY(stmt.step())) {
        auto name = TRY(stmt.text(1));
        if (name == upgrade.column)
            return {};
    }
    return db.execute(std::string("ALTER TABLE ") + upgrade.table + " ADD COLUMN " + upgrade.column + " " +
                      upgrade.definition);
}

// Creates an index or trigger, or replaces one an earlier version made
// differently (SQLite keeps the text it was created with).
Done ensure_schema_object(sqlite::Database& db, std::string_view type, std::string_view name, const std::string& sql)
{
    std::optional<std::string> existing;
    {
        auto stmt = TRY(sqlite::Statement::prepare(db.handle(), "SELECT sql FROM sqlite_master WHERE name = ?1"));
        stmt.bind(1, name);
        if (TRY(stmt.step()))
            existing = TRY(stmt.text(0));
    }
    if (existing == sql)
        return {};
    if (existing)
        TRY(db.execute("DROP " + std::string(type) + " " + std::string(name)));
    return db.execute(sql);
}

// The change log: every write to a media item row leaves the item's latest
// change sequence (a removal leaves a mark with its own), taken from one
// counter of the whole database, so an answer can carry only what changed
// since a version. Triggers write it, so no write path of the program can
// forget to, a site's removal included.
constexpr const char* change_log_script = R"sql(
CREATE TABLE IF NOT EXISTS media_change_counter (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    database_id TEXT NOT NULL,
    seq INTEGER NOT NULL
);
INSERT OR IGNORE INTO media_change_counter (id, database_id, seq) VALUES (1, lower(hex(randomblob(16))), 0);
CREATE TABLE IF NOT EXISTS media_item_changes (
    site_id TEXT NOT NULL,
    item_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    removed INTEGER NOT NULL,
    PRIMARY KEY (site_id, item_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_media_item_changes_site_seq ON media_item_changes(site_id, seq);
CREATE INDEX IF NOT EXISTS idx_media_item_changes_removed ON media_item_changes(seq) WHERE removed = 1;
)sql";

// Marks an item changed (0) or removed (1) at the counter's current value.
std::string note_change(std::string_view row, std::string_view removed)
{
    return "INSERT INTO media_item_changes (site_id, item_id, seq, removed) VALUES (" + std::string(row)
           + ".site_id, " + std::string(row) + ".id, (SELECT seq FROM media_change_counter), "
           + std::string(removed) + ") ON CONFLICT(site_id, item_id) DO UPDATE SET seq = excluded.seq, removed = "
           + std::string(removed) + ";\n";
}

struct SchemaObject {
    std::string_view type;
    std::string_view name;
    std::string sql;
};

std::vector<SchemaObject> change_log_triggers()
{
    // A save that writes what the row holds already is no change.
    std::string changed;
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        const std::string name(field.name);
        changed += (index > 0 ? " OR OLD." : "OLD.") + name + " IS NOT NEW." + name;
    });
    const std::string bump = "UPDATE media_change_counter SET seq = seq + 1;\n";
    return {
        {"TRIGGER", "media_items_log_insert",
         "CREATE TRIGGER media_items_log_insert AFTER INSERT ON media_items BEGIN\n" + bump + note_change("NEW", "0")
             + "END"},
        {"TRIGGER", "media_items_log_update",
         "CREATE TRIGGER media_items_log_update AFTER UPDATE ON media_items WHEN " + changed + " BEGIN\n" + bump
             + note_change("NEW", "0")
             // A row that moved to another id or site is gone from where it was.
             + "INSERT INTO media_item_changes (site_id, item_id, seq, removed) SELECT OLD.site_id, OLD.id, "
               "(SELECT seq FROM media_change_counter), 1 WHERE OLD.site_id IS NOT NEW.site_id OR OLD.id IS NOT "
               "NEW.id ON CONFLICT(site_id, item_id) DO UPDATE SET seq = excluded.seq, removed = 1;\n"
             + "END"},
        {"TRIGGER", "media_items_log_delete",
         "CREATE TRIGGER media_items_log_delete AFTER DELETE ON media_items BEGIN\n" + bump + note_change("OLD", "1")
             + "DELETE FROM media_item_changes WHERE removed = 1 AND seq <= (SELECT seq FROM media_change_counter) - "
             + std::to_string(removal_log_span) + ";\nEND"},
        // Runs after the removal's cascade has marked the site's items.
        {"TRIGGER", "sites_log_delete",
         "CREATE TRIGGER sites_log_delete AFTER DELETE ON sites BEGIN\n"
         "DELETE FROM media_item_changes WHERE site_id = OLD.id;\nEND"},
    };
}

Done initialise(sqlite::Database& db)
{
    TRY(db.execute(schema_script));
    TRY(ensure_schema_object(db, "INDEX", "idx_media_items_site_list_order",
                             "CREATE INDEX idx_media_items_site_list_order ON media_items(site_id, "
                                 + std::string(item_list_order) + ")"));
    for (const auto& upgrade : column_upgrades)
        TRY(ensure_column(db, upgrade));
    TRY(db.execute(change_log_script));
    for (const auto& trigger : change_log_triggers())
        TRY(ensure_schema_object(db, trigger.type, trigger.name, trigger.sql));
    // Rows created with the old default 'off' and never edited move to the
    // current default.
    TRY(db.execute("UPDATE site_settings SET auto_sync_mode = 'push' "
                   "WHERE auto_sync_mode = 'off' AND created_at = updated_at"));
    return {};
}

} // namespace

Result<StatementLease> Store::Impl::statement(std::string_view sql)
{
    auto it = statements.find(sql);
    if (it == statements.end()) {
        auto stmt = TRY(sqlite::Statement::prepare(db.handle(), sql));
        it = statements.emplace(std::string(sql), std::make_unique<sqlite::Statement>(std::move(stmt))).first;
    }
    it->second->reset();
    return StatementLease(it->second.get());
}

Result<int> require_column(sqlite::Statement& stmt, std::string_view name)
{
    const int index = stmt.column_index(name);
    if (index < 0)
        return fail("Invalid column name: " + std::string(name));
    return index;
}

Store::Store(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Store::~Store()
{
    if (m_impl)
        m_impl->statements.clear();
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& data_dir)
{
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec)
        return fail(ec.message());
    // What the store holds (sites, user names, paths, the activity log) is
    // the user's alone.
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
    if (ec)
        return fail(ec.message());
    return open_file(data_dir / database_file_name);
}

Result<std::unique_ptr<Store>> Store::open_file(const std::filesystem::path& file)
{
    // The application serialises access itself, so SQLite's own mutex is off.
    auto db = TRY(sqlite::Database::open(
        file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
    sqlite3_busy_timeout(db.handle(), 5000);
    TRY(initialise(db));
    auto impl = std::make_unique<Impl>(Impl{std::move(db), {}, 0});
    return std::unique_ptr<Store>(new Store(std::move(impl)));
}

std::int64_t Store::change_count()
{
    return sqlite3_total_changes64(m_impl->db.handle());
}

Store::Batch::Batch(Store* store) : m_store(store), m_uncaught(std::uncaught_exceptions()) {}

Store::Batch::Batch(Batch&& other) noexcept
    : m_store(std::exchange(other.m_store, nullptr)), m_uncaught(other.m_uncaught)
{
}

Store::Batch::~Batch()
{
    if (!m_store)
        return;
    if (std::uncaught_exceptions() > m_uncaught) {
        // A fault inside the batch: leave nothing of it behind.
        if (--m_store->m_impl->batch_depth == 0)
            (void)m_store->m_impl->db.execute("ROLLBACK");
        m_store = nullptr;
        return;
    }
    (void)commit();
}

Done Store::Batch::commit()
{
    Store* store = std::exchange(m_store, nullptr);
    if (!store)
        return {};
    if (--store->m_impl->batch_depth > 0)
        return {};
    Done committed = store->m_impl->db.execute("COMMIT");
    // A COMMIT that fails (busy beyond the time-out, a full disk) leaves the
    // transaction open, and every later write would pile up in it unseen;
    // the batch's writes go instead, and its caller reports the failure.
    if (!committed && sqlite3_get_autocommit(store->m_impl->db.handle()) == 0)
        (void)store->m_impl->db.execute("ROLLBACK");
    return committed;
}

Result<Store::Batch> Store::batch()
{
    // Batches nest: only the outermost one opens and commits the transaction.
    if (m_impl->batch_depth == 0)
        TRY(m_impl->db.execute("BEGIN"));
    ++m_impl->batch_depth;
    return Batch(this);
}

} // namespace orbisle
