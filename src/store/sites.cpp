/*
 * Reads and writes the rows of sites and site_settings through statements taken from the store's
 * cache, turning rows into structs and back. Site reads share one column list and one row reader.
 * Reading the settings of a site that has none writes a default row first, so a read can also be a
 * write. The free functions at the end add what the plain store calls leave out: they check that
 * the site exists and that the input words and interval are valid before anything is saved.
 */
#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "store/store_impl.hpp"

namespace orbisle {

namespace {

// Shared by the list and single-site queries. read_site finds columns by name, so the order here
// is free, but a name it asks for and does not find here fails the read with "Invalid column
// name".
constexpr std::string_view site_columns =
    "id, name, url, local_root, username, site_icon_url, created_at, updated_at, folder_marked";

Result<Site> read_site(sqlite::Statement& s)
{
    Site site;
    site.id = TRY(s.text(TRY(require_column(s, "id"))));
    site.name = TRY(s.text(TRY(require_column(s, "name"))));
    site.url = TRY(s.text(TRY(require_column(s, "url"))));
    site.local_root = TRY(s.text(TRY(require_column(s, "local_root"))));
    site.username = TRY(s.text(TRY(require_column(s, "username"))));
    site.site_icon_url = TRY(s.optional_text(TRY(require_column(s, "site_icon_url"))));
    site.created_at = TRY(s.text(TRY(require_column(s, "created_at"))));
    site.updated_at = TRY(s.text(TRY(require_column(s, "updated_at"))));
    // SQLite has no boolean type; an integer other than 0 counts as true.
    site.folder_marked = TRY(s.integer(TRY(require_column(s, "folder_marked")))) != 0;
    return site;
}

Result<SiteSettings> read_settings(sqlite::Statement& s)
{
    SiteSettings settings;
    settings.site_id = TRY(s.text(TRY(require_column(s, "site_id"))));
    settings.auto_sync_mode = TRY(read_word<SyncMode>(s, "auto_sync_mode"));
    settings.local_delete_behavior = TRY(read_word<LocalDeleteBehavior>(s, "local_delete_behavior"));
    settings.remote_delete_behavior = TRY(read_word<RemoteDeleteBehavior>(s, "remote_delete_behavior"));
    const int interval_column = TRY(require_column(s, "remote_refresh_interval_seconds"));
    const auto interval = TRY(s.integer(interval_column));
    // SQLite integers are signed and 64 bits wide while the field holds 32 unsigned bits, so the
    // range is checked before the cast. Without it a stored 4294967296 would silently become 0 and
    // -1 would become 4294967295.
    if (interval < 0 || interval > 0xffffffffLL)
        return fail("Integral value out of range at index: " + std::to_string(interval_column) +
                    ", name: remote_refresh_interval_seconds");
    settings.remote_refresh_interval_seconds = static_cast<std::uint32_t>(interval);
    settings.created_at = TRY(s.text(TRY(require_column(s, "created_at"))));
    settings.updated_at = TRY(s.text(TRY(require_column(s, "updated_at"))));
    return settings;
}

} // namespace

Done Store::save_site(const Site& site)
{
    // created_at is missing from the update part on purpose: saving a known id keeps the first
    // creation time. The row is updated in place rather than replaced, because a replace would
    // delete it first and the ON DELETE CASCADE references would take the site's items and
    // settings along.
    auto s = TRY(m_impl->statement(
        "INSERT INTO sites (id, name, url, local_root, username, site_icon_url, created_at, updated_at, "
        "folder_marked) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, url = excluded.url, "
        "local_root = excluded.local_root, username = excluded.username, "
        "site_icon_url = excluded.site_icon_url, updated_at = excluded.updated_at, "
        "folder_marked = excluded.folder_marked"));
    s->bind(1, site.id);
    s->bind(2, site.name);
    s->bind(3, site.url);
    s->bind(4, site.local_root);
    s->bind(5, site.username);
    s->bind(6, site.site_icon_url);
    s->bind(7, site.created_at);
    s->bind(8, site.updated_at);
    s->bind(9, static_cast<std::int64_t>(site.folder_marked));
    return s->run();
}

Done Store::mark_site_folder(std::string_view id)
{
    // An id that matches no row changes nothing and still succeeds. updated_at is left as it was.
    auto s = TRY(m_impl->statement("UPDATE sites SET folder_marked = 1 WHERE id = ?1"));
    s->bind(1, id);
    return s->run();
}

Result<std::vector<Site>> Store::list_sites()
{
    // Built once on first use. The statement cache is keyed by the SQL text, so a constant text
    // finds the same prepared statement at each call.
    static const std::string sql = "SELECT " + std::string(site_columns) + " FROM sites ORDER BY created_at ASC";
    auto s = TRY(m_impl->statement(sql));
    std::vector<Site> sites;
    while (TRY(s->step()))
        sites.push_back(TRY(read_site(*s)));
    return sites;
}

Result<Site> Store::get_site(std::string_view id)
{
    static const std::string sql = "SELECT " + std::string(site_columns) + " FROM sites WHERE id = ?1";
    auto s = TRY(m_impl->statement(sql));
    s->bind(1, id);
    // A missing site is an error here, not an empty result; the settings functions below rely on
    // that as their existence check.
    if (!TRY(s->step()))
        return fail(std::string(sqlite::no_rows_message));
    return read_site(*s);
}

Done Store::delete_site(std::string_view id)
{
    auto s = TRY(m_impl->statement("DELETE FROM sites WHERE id = ?1"));
    s->bind(1, id);
    // Its events go with it.
    if (auto totals = m_impl->event_totals.find(id); totals != m_impl->event_totals.end())
        m_impl->event_totals.erase(totals);
    return s->run();
}

Result<SiteSettings> Store::get_settings(std::string_view site_id)
{
    auto s = TRY(m_impl->statement(
        "SELECT site_id, auto_sync_mode, local_delete_behavior, remote_delete_behavior, "
        "remote_refresh_interval_seconds, created_at, updated_at FROM site_settings WHERE site_id = ?1"));
    s->bind(1, site_id);
    if (TRY(s->step()))
        return read_settings(*s);

    // One timestamp serves both fields, so a row of defaults has created_at equal to updated_at.
    // The store's start-up reads that equality as "never edited" when it moves old 'off' rows to
    // 'push'; two separate clock reads could differ and break it.
    const std::string now = now_timestamp();
    SiteSettings defaults{std::string(site_id),
                          default_auto_sync_mode,
                          default_local_delete_behavior,
                          default_remote_delete_behavior,
                          default_refresh_interval_seconds,
                          now,
                          now};
    // The defaults are stored before they are returned, so later reads see the same creation time.
    // For an id without a row in sites the insert breaks the foreign key and the call fails.
    TRY(save_settings(defaults));
    return defaults;
}

Done Store::save_settings(const SiteSettings& settings)
{
    // As with sites, a conflict leaves the stored created_at alone, so the value bound as ?6
    // matters only for a new row.
    auto s = TRY(m_impl->statement(
        "INSERT INTO site_settings (site_id, auto_sync_mode, local_delete_behavior, remote_delete_behavior, "
        "remote_refresh_interval_seconds, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) "
        "ON CONFLICT(site_id) DO UPDATE SET auto_sync_mode = excluded.auto_sync_mode, "
        "local_delete_behavior = excluded.local_delete_behavior, "
        "remote_delete_behavior = excluded.remote_delete_behavior, "
        "remote_refresh_interval_seconds = excluded.remote_refresh_interval_seconds, "
        "updated_at = excluded.updated_at"));
    s->bind(1, settings.site_id);
    s->bind(2, to_text(settings.auto_sync_mode));
    s->bind(3, to_text(settings.local_delete_behavior));
    s->bind(4, to_text(settings.remote_delete_behavior));
    s->bind(5, static_cast<std::int64_t>(settings.remote_refresh_interval_seconds));
    s->bind(6, settings.created_at);
    s->bind(7, settings.updated_at);
    return s->run();
}

Result<SiteSettings> get_site_settings(Store& store, std::string_view site_id)
{
    // Checked first so that an unknown site reports "Query returned no rows" instead of the
    // foreign key error from saving its defaults.
    TRY(store.get_site(site_id));
    return store.get_settings(site_id);
}

Done validate_site_settings_input(const SiteSettingsInput& input)
{
    // Success here guarantees that the three words parse, which update_site_settings depends on
    // when it dereferences the same conversions.
    if (!from_text<SyncMode>(input.auto_sync_mode))
        return fail("Invalid automatic sync mode.");
    if (!from_text<LocalDeleteBehavior>(input.local_delete_behavior))
        return fail("Invalid local delete behavior.");
    if (!from_text<RemoteDeleteBehavior>(input.remote_delete_behavior))
        return fail("Invalid remote delete behavior.");
    // Both limits are themselves accepted.
    if (input.remote_refresh_interval_seconds < min_refresh_interval_seconds ||
        input.remote_refresh_interval_seconds > max_refresh_interval_seconds)
        return fail("WordPress refresh interval must be between 5 and 300 seconds.");
    return {};
}

Result<SiteSettings> update_site_settings(Store& store, std::string_view site_id, const SiteSettingsInput& input)
{
    // Must stay ahead of the dereferences below, which are undefined for a word that does not
    // parse. It also means bad input leaves the database untouched.
    TRY(validate_site_settings_input(input));
    TRY(store.get_site(site_id));
    // Creates the default row if there is none yet. Its created_at is carried over so that the
    // returned struct agrees with the row, where the upsert keeps that value anyway.
    const auto current = TRY(store.get_settings(site_id));
    SiteSettings updated{std::string(site_id),
                         *from_text<SyncMode>(input.auto_sync_mode),
                         *from_text<LocalDeleteBehavior>(input.local_delete_behavior),
                         *from_text<RemoteDeleteBehavior>(input.remote_delete_behavior),
                         input.remote_refresh_interval_seconds,
                         current.created_at,
                         now_timestamp()};
    TRY(store.save_settings(updated));
    return updated;
}

} // namespace orbisle
