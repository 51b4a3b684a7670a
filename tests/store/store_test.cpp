/*
 * Runs the SQLite store against real files in temporary folders: schema and upgrades, sites,
 * settings, media items, file hashes, the activity log and the change log behind list versions.
 * Tests write through the store and read back, while query_column and exec reach the same file
 * over their own connection, to see what was committed or to plant rows. Upgrade tests close the
 * first store at the end of an inner block, alter the file and open it again, because upgrades run
 * during opening. Error messages and orders are compared literally, so changing them in the store
 * means changing them here.
 */
#include "core/clock.hpp"
#include "store/store.hpp"
#include "store/store_impl.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <set>

using namespace orbisle;
using orbisle::testing::TempDir;

namespace {

// Creates data/orbisle.sqlite3 below the folder, or opens it again if it exists, which the restart
// tests use.
std::unique_ptr<Store> open_store(const TempDir& dir)
{
    auto store = Store::open(dir.path() / "data");
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that has a result.
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().message);
    return std::move(*store);
}

Site make_site(std::string id, std::string created_at = "2026-01-01T00:00:00Z")
{
    // Name, address and folder derive from the id, so sites with different ids do not share them.
    // The one time given fills both created_at and updated_at.
    return Site{id, "Site " + id, "https://" + id + ".example", "/tmp/" + id, "editor", std::nullopt,
                created_at, created_at};
}

MediaItem make_item(std::string id, std::string site_id, std::string filename, std::string status)
{
    MediaItem item;
    item.id = std::move(id);
    item.site_id = std::move(site_id);
    item.filename = std::move(filename);
    // The status is given as its stored text; a text that is no SyncStatus makes value() throw
    // instead of yielding some default.
    item.sync_status = from_text<SyncStatus>(status).value();
    item.created_at = item.updated_at = "2026-01-01T00:00:00Z";
    return item;
}

// Runs a query through a second, plain connection and returns one column
// (the first unless told) of each row as text.
std::vector<std::string> query_column(const std::filesystem::path& file, const std::string& sql, int column = 0)
{
    sqlite3* db = nullptr;
    // Opened read-only, so a look at the file can neither change it nor create it when it is
    // missing.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        auto text = sqlite3_column_text(stmt, column);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Runs one or more statements, separated by semicolons, past the store. The connection may write
// and creates a missing file, so a test can build an old database before the store first sees it.
void exec(const std::filesystem::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // statement.
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_close(db);
}

} // namespace

// --- schema and upgrades ---

TEST(StoreSchema, FreshStartCreatesDirectoryTablesAndIndexes)
{
    TempDir dir;
    auto store = open_store(dir);
    const auto file = dir / "data" / "orbisle.sqlite3";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The whole list is compared, so an extra table fails the test just as a missing one does.
    EXPECT_EQ(query_column(file, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"file_hashes", "media_change_counter", "media_item_changes", "media_items",
                                        "site_deletions", "site_settings", "sites", "sync_events", "sync_queue",
                                        "unlisted_attachments"}));
    // The name pattern leaves out the indexes that SQLite makes by itself for primary keys, whose
    // names start with sqlite_autoindex.
    EXPECT_EQ(query_column(file, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                                 "ORDER BY name"),
              (std::vector<std::string>{"idx_media_item_changes_removed", "idx_media_item_changes_site_seq",
                                        "idx_media_items_site_attachment", "idx_media_items_site_id",
                                        "idx_media_items_site_list_order", "idx_media_items_site_local_path",
                                        "idx_media_items_site_local_path_nocase", "idx_media_items_site_status",
                                        "idx_site_deletions_site_time",
                                        "idx_sync_events_site_created"}));
    EXPECT_EQ(query_column(file, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
              (std::vector<std::string>{"media_items_log_delete", "media_items_log_insert", "media_items_log_update",
                                        "sites_log_delete"}));
    EXPECT_EQ(query_column(file, "SELECT COUNT(*) FROM pragma_table_info('media_items')"),
              std::vector<std::string>{"29"});
}

TEST(StoreSchema, UpgradeAddsMissingColumnsInOrderAndKeepsRows)
{
    TempDir dir;
    const auto file = dir / "orbisle.sqlite3";
    // The layout of an early release: no icon, thumbnail, mode, interval or acceptance columns.
    exec(file, R"sql(
        CREATE TABLE sites (id TEXT PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL,
            local_root TEXT NOT NULL, username TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        CREATE TABLE media_items (id TEXT PRIMARY KEY, site_id TEXT NOT NULL REFERENCES sites(id) ON DELETE CASCADE,
            wp_attachment_id INTEGER, local_path TEXT, remote_path TEXT, remote_url TEXT, filename TEXT NOT NULL,
            mime_type TEXT, file_hash TEXT, local_hash TEXT, remote_hash TEXT, filesize INTEGER,
            local_modified_at TEXT, remote_modified_at TEXT, last_synced_at TEXT, sync_status TEXT NOT NULL,
            conflict_state TEXT, alt_text TEXT NOT NULL DEFAULT '', caption TEXT NOT NULL DEFAULT '',
            description TEXT NOT NULL DEFAULT '', width INTEGER, height INTEGER, created_at TEXT NOT NULL,
            updated_at TEXT NOT NULL);
        CREATE TABLE site_settings (site_id TEXT PRIMARY KEY REFERENCES sites(id) ON DELETE CASCADE,
            local_delete_behavior TEXT NOT NULL DEFAULT 'ask', remote_delete_behavior TEXT NOT NULL DEFAULT 'ask',
            created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        INSERT INTO sites VALUES ('s1', 'Old', 'https://old.example', '/tmp/old', 'admin', 't0', 't0');
        INSERT INTO media_items (id, site_id, filename, sync_status, created_at, updated_at)
            VALUES ('m1', 's1', 'old.jpg', 'synced', 't0', 't0');
        INSERT INTO site_settings VALUES ('s1', 'ask', 'ask', 't0', 't1');
    )sql");

    // Opens this exact file, where Store::open takes a folder. The missing columns must be added
    // during this call.
    auto store = Store::open_file(file);
    ASSERT_TRUE(store) << store.error().message;

    // Column numbers start at 0 and the old table had 24 columns, 0 to 23. So cid >= 24 shows just
    // the added ones, in the order in which they were added.
    EXPECT_EQ(query_column(file, "SELECT name FROM pragma_table_info('media_items') WHERE cid >= 24"),
              (std::vector<std::string>{"thumbnail_url", "ignored_local_hash", "ignored_remote_hash",
                                        "ignored_status", "ignored_at"}));
    // The old settings table had five columns, 0 to 4, so the additions start at 5.
    EXPECT_EQ(query_column(file, "SELECT name FROM pragma_table_info('site_settings') WHERE cid >= 5"),
              (std::vector<std::string>{"auto_sync_mode", "remote_refresh_interval_seconds"}));
    // Seven old columns, 0 to 6, so the additions start at 7.
    EXPECT_EQ(query_column(file, "SELECT name FROM pragma_table_info('sites') WHERE cid >= 7"),
              (std::vector<std::string>{"site_icon_url", "folder_marked"}));

    auto site = (*store)->get_site("s1");
    ASSERT_TRUE(site);
    // The old row has no value for the new columns, and reading must turn that into an absent icon
    // and an unmarked folder, not into an error.
    EXPECT_EQ(site->site_icon_url, std::nullopt);
    EXPECT_FALSE(site->folder_marked);
    auto item = (*store)->get_item("s1", "m1");
    ASSERT_TRUE(item) << item.error().message;
    EXPECT_EQ(item->thumbnail_url, std::nullopt);
    EXPECT_EQ(item->ignored_status, std::nullopt);
    auto settings = (*store)->get_settings("s1");
    ASSERT_TRUE(settings);
    // The old row has different created and updated times, so the fix-up for unedited rows, tested
    // below, does not touch it. The push comes from the default of the added column, as does the
    // interval of 10.
    EXPECT_EQ(settings->auto_sync_mode, SyncMode::push);
    EXPECT_EQ(settings->remote_refresh_interval_seconds, 10u);
}

TEST(StoreSchema, SecondStartChangesNothing)
{
    TempDir dir;
    const auto file = dir / "data" / "orbisle.sqlite3";
    {
        auto store = open_store(dir);
        ASSERT_TRUE(store->save_site(make_site("a")));
        // Reading the settings also creates their row, so the second start has a settings row that
        // it could wrongly change.
        ASSERT_TRUE(store->get_settings("a"));
    }
    // The sql column holds the text of each CREATE statement. A table, index or trigger that is
    // rebuilt differently at the second start would show as a difference here.
    const auto schema = query_column(file, "SELECT sql FROM sqlite_master ORDER BY name");
    // Mode and both times are joined into one text, so a rewrite of the row shows even when it
    // leaves the mode alone.
    const auto settings = query_column(file, "SELECT auto_sync_mode || created_at || updated_at FROM site_settings");
    { auto again = open_store(dir); }
    EXPECT_EQ(query_column(file, "SELECT sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(query_column(file, "SELECT auto_sync_mode || created_at || updated_at FROM site_settings"), settings);
}

TEST(StoreSchema, SettingsFixUpMovesOnlyUneditedOffRowsToPush)
{
    TempDir dir;
    const auto file = dir / "data" / "orbisle.sqlite3";
    {
        // This store is closed before the rows are planted, since the fix-up runs at the next
        // opening.
        auto store = open_store(dir);
        for (auto id : {"unedited", "edited"})
            ASSERT_TRUE(store->save_site(make_site(id)));
    }
    exec(file, "INSERT INTO site_settings VALUES ('unedited', 'off', 'ask', 'ask', 10, 't0', 't0');"
               "INSERT INTO site_settings VALUES ('edited', 'off', 'ask', 'ask', 10, 't0', 't1');");
    // The two rows differ in updated_at: equal times mean that nobody has saved the settings, and
    // that row moves from off to push. With t0 and t1 the off was somebody's choice and stays.
    auto store = open_store(dir);
    EXPECT_EQ(store->get_settings("unedited")->auto_sync_mode, SyncMode::push);
    EXPECT_EQ(store->get_settings("edited")->auto_sync_mode, SyncMode::off);
}

TEST(StoreSchema, AFileThatIsNotADatabaseFailsAndIsLeftUntouched)
{
    TempDir dir;
    const auto file = dir / "orbisle.sqlite3";
    // Long enough to hold a full database header, so the refusal comes from the content and not
    // from a file that is too short.
    const std::string junk(4096, 'x');
    orbisle::testing::write_file(file, junk);
    // SQLite reads the header at the first real access and not in its open call. The store must
    // therefore touch the file before it reports success, or this error would appear at some later
    // call.
    auto store = Store::open(dir.path());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message, "file is not a database");
    // The bytes are compared to show that the failed opening did not replace the file with a fresh
    // database.
    EXPECT_EQ(orbisle::testing::read_file(file), junk);
}

TEST(StoreSchema, DeletingASiteCascadesToEverythingItOwns)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_item(make_item("m", "a", "x.jpg", "synced")));
    // Called for its side effect: the first read creates the settings row that must go with the
    // site.
    ASSERT_TRUE(store->get_settings("a"));
    ASSERT_TRUE(store->record_event("a", "m", EventType::uploaded, EventStatus::success, "Uploaded x.jpg",
                                    now_timestamp()));
    // The queue row is planted with plain SQL. Together with the calls around it, each table
    // checked below holds a row of this site before the delete, so a count of 0 really shows the
    // cascade.
    exec(dir / "data" / "orbisle.sqlite3",
         "INSERT INTO sync_queue (id, site_id, action, status, created_at, updated_at) "
         "VALUES ('q', 'a', 'upload', 'pending', 't', 't')");
    ASSERT_TRUE(store->record_site_deletion("a", 1));
    ASSERT_TRUE(store->set_unlisted_attachments("a", {5}));
    ASSERT_TRUE(store->delete_site("a"));
    const auto file = dir / "data" / "orbisle.sqlite3";
    for (auto table : {"media_items", "site_settings", "sync_events", "sync_queue", "site_deletions",
                       "unlisted_attachments"})
        EXPECT_EQ(query_column(file, std::string("SELECT COUNT(*) FROM ") + table), std::vector<std::string>{"0"})
            << table;
    // Deleting a site that does not exist is a success, so callers may repeat a delete.
    EXPECT_TRUE(store->delete_site("never-existed"));
}

// --- sites and settings ---

TEST(StoreSites, ListIsOldestFirstAndSaveKeepsFirstCreatedAt)
{
    TempDir dir;
    auto store = open_store(dir);
    EXPECT_TRUE(store->list_sites()->empty());
    // The newer site is saved first, so a list in insertion order would fail the checks below.
    ASSERT_TRUE(store->save_site(make_site("b", "2026-01-02T00:00:00Z")));
    ASSERT_TRUE(store->save_site(make_site("a", "2026-01-01T00:00:00Z")));
    // A second save under a known id updates the row. Its created_at of May is ignored and the
    // January one stays, while name and updated_at take the new values.
    auto renamed = make_site("a", "2026-05-05T00:00:00Z");
    renamed.name = "Renamed";
    ASSERT_TRUE(store->save_site(renamed));

    auto sites = store->list_sites();
    ASSERT_TRUE(sites);
    ASSERT_EQ(sites->size(), 2u);
    EXPECT_EQ((*sites)[0].id, "a");
    EXPECT_EQ((*sites)[0].name, "Renamed");
    EXPECT_EQ((*sites)[0].created_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ((*sites)[0].updated_at, "2026-05-05T00:00:00Z");
    // A missing row is an error with this fixed message, not an empty result; several tests below
    // rely on the same text.
    EXPECT_EQ(store->get_site("zzz").error().message, "Query returned no rows");
}

TEST(StoreSites, TheFolderMarkAndTheUnlistedAttachmentsArePerSite)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_site(make_site("b")));
    ASSERT_TRUE(store->mark_site_folder("a"));
    EXPECT_TRUE(store->get_site("a")->folder_marked);
    // Marking one site must not touch the other.
    EXPECT_FALSE(store->get_site("b")->folder_marked);
    // Saving the site row again (a new icon) keeps the mark.
    ASSERT_TRUE(store->save_site(*store->get_site("a")));
    EXPECT_TRUE(store->get_site("a")->folder_marked);

    // Duplicates and order of the input do not matter: 7, 5, 5 is stored once per number and read
    // back as 5, 7.
    ASSERT_TRUE(store->set_unlisted_attachments("a", {7, 5, 5}));
    ASSERT_TRUE(store->set_unlisted_attachments("b", {1}));
    EXPECT_EQ(*store->list_unlisted_attachments("a"), (std::vector<std::int64_t>{5, 7}));
    // Each call replaces the site's whole list and does not add to it: 5 is gone afterwards, 7
    // stays and 9 is new. An empty list clears it.
    ASSERT_TRUE(store->set_unlisted_attachments("a", {9, 7}));
    EXPECT_EQ(*store->list_unlisted_attachments("a"), (std::vector<std::int64_t>{7, 9}));
    ASSERT_TRUE(store->set_unlisted_attachments("a", {}));
    EXPECT_TRUE(store->list_unlisted_attachments("a")->empty());
    // The list of b must have survived the three calls for a, or the replacing would reach beyond
    // its site.
    EXPECT_EQ(*store->list_unlisted_attachments("b"), std::vector<std::int64_t>{1});
}

TEST(StoreSettings, DefaultsAreCreatedOnceAndUnknownSitesFail)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    // The first read finds no row, stores the defaults and returns them.
    auto first = get_site_settings(*store, "a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->auto_sync_mode, SyncMode::push);
    EXPECT_EQ(first->local_delete_behavior, LocalDeleteBehavior::ask);
    EXPECT_EQ(first->remote_delete_behavior, RemoteDeleteBehavior::ask);
    EXPECT_EQ(first->remote_refresh_interval_seconds, 10u);
    // Equal times are the sign of settings that nobody has edited, which the fix-up at opening
    // depends on.
    EXPECT_EQ(first->created_at, first->updated_at);
    // Compares whole records, so a second read that created the row anew with fresh times could be
    // caught here.
    EXPECT_EQ(*get_site_settings(*store, "a"), *first);

    EXPECT_EQ(get_site_settings(*store, "missing").error().message, "Query returned no rows");
    // The failed read for an unknown site must not leave a row behind, so the one row of site a is
    // still alone.
    EXPECT_EQ(query_column(dir / "data" / "orbisle.sqlite3", "SELECT COUNT(*) FROM site_settings"),
              std::vector<std::string>{"1"});
}

TEST(StoreSettings, UpdateValidatesInOrderAndKeepsCreatedAt)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    // Creates the settings row before the updates, and keeps its created_at for comparison with
    // each result.
    const auto before = *store->get_settings("a");

    // Fields are checked in the order mode, local behavior, remote behavior, interval, and the
    // first fault is reported: "bad" with an interval of 4 gives the mode's message. Words must
    // match in letter case, so "Push" fails. The limits belong to the range: 5 and 300 pass, 4 and
    // 301 do not.
    struct Case {
        SiteSettingsInput input;
        const char* error; // nullptr: accepted
    } cases[] = {
        {{"Push", "ask", "ask", 10}, "Invalid automatic sync mode."},
        {{"bad", "ask", "ask", 4}, "Invalid automatic sync mode."},
        {{"push", "Ask", "ask", 10}, "Invalid local delete behavior."},
        {{"push", "ask", "delete", 10}, "Invalid remote delete behavior."},
        {{"push", "ask", "ask", 4}, "WordPress refresh interval must be between 5 and 300 seconds."},
        {{"push", "ask", "ask", 301}, "WordPress refresh interval must be between 5 and 300 seconds."},
        {{"off", "download_again", "keep_local", 5}, nullptr},
        {{"push_pull", "trash_remote", "delete_local", 300}, nullptr},
    };
    for (const auto& c : cases) {
        auto result = update_site_settings(*store, "a", c.input);
        if (c.error) {
            ASSERT_FALSE(result) << c.input.auto_sync_mode;
            EXPECT_EQ(result.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->created_at, before.created_at);
        EXPECT_EQ(result->remote_refresh_interval_seconds, c.input.remote_refresh_interval_seconds);
        // What the call returns must be what a fresh read gives, so callers may use the result
        // without reading again.
        EXPECT_EQ(*store->get_settings("a"), *result);
    }
    // The input is valid here, so the message comes from the missing site and not from the
    // validation.
    EXPECT_EQ(update_site_settings(*store, "missing", {"push", "ask", "ask", 10}).error().message,
              "Query returned no rows");
}

// --- media items ---

TEST(StoreMedia, UpsertKeepsIdSiteAndCreatedAt)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_site(make_site("b")));
    auto item = make_item("m", "a", "photo.jpg", "pending_upload");
    // Zero is a real size and must come back as 0, unlike height, which is left unset and must
    // come back absent.
    item.filesize = 0;
    ASSERT_TRUE(store->save_item(item));

    auto changed = item;
    // The second save tries to move the item to another site and to give it a new creation time.
    // Both must be ignored, while the other changed fields are taken.
    changed.site_id = "b";
    changed.created_at = "2030-01-01T00:00:00Z";
    changed.updated_at = "2030-01-01T00:00:00Z";
    changed.sync_status = SyncStatus::synced;
    changed.wp_attachment_id = 42;
    // Larger than the biggest signed 32-bit number, 2147483647, so the value is damaged if the
    // store binds or reads it as a plain int.
    changed.width = 4000000000u;
    ASSERT_TRUE(store->save_item(changed));

    auto stored = store->get_item("a", "m");
    ASSERT_TRUE(stored) << stored.error().message;
    EXPECT_EQ(stored->site_id, "a");
    EXPECT_EQ(stored->created_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(stored->updated_at, "2030-01-01T00:00:00Z");
    EXPECT_EQ(stored->sync_status, SyncStatus::synced);
    EXPECT_EQ(stored->wp_attachment_id, 42);
    EXPECT_EQ(stored->filesize, 0u);
    EXPECT_EQ(stored->width, 4000000000u);
    EXPECT_EQ(stored->height, std::nullopt);
    // An item is found by site and id together, so the right id under the wrong site counts as
    // missing.
    EXPECT_EQ(store->get_item("b", "m").error().message, "Query returned no rows");
}

TEST(StoreMedia, PartialUniqueIndexesAllowManyNullsButNoDuplicates)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_site(make_site("b")));
    // Two local-only and two remote-only items.
    for (auto id : {"l1", "l2", "r1", "r2"})
        ASSERT_TRUE(store->save_item(make_item(id, "a", std::string(id) + ".jpg", "synced")));

    // The four rows before this one leave attachment and path unset and did not collide. This one
    // sets both, so the next two items can each clash on one of them.
    auto linked = make_item("x", "a", "x.jpg", "synced");
    linked.wp_attachment_id = 7;
    linked.local_path = "/tmp/a/x.jpg";
    ASSERT_TRUE(store->save_item(linked));

    auto same_attachment = make_item("y", "a", "y.jpg", "synced");
    same_attachment.wp_attachment_id = 7;
    auto result = store->save_item(same_attachment);
    ASSERT_FALSE(result);
    // The message names the columns of the index that refused the row: uniqueness holds for the
    // pair of site and attachment, not for the attachment alone.
    EXPECT_EQ(result.error().message,
              "UNIQUE constraint failed: media_items.site_id, media_items.wp_attachment_id");

    // Has no attachment, so the path is all it can clash on.
    auto same_path = make_item("z", "a", "z.jpg", "synced");
    same_path.local_path = "/tmp/a/x.jpg";
    EXPECT_EQ(store->save_item(same_path).error().message,
              "UNIQUE constraint failed: media_items.site_id, media_items.local_path");

    // The same attachment and path under another site are fine.
    auto other_site = linked;
    // The id must change too, because a save under a known id would update that row and keep its
    // site, and nothing would be tested.
    other_site.id = "x2";
    other_site.site_id = "b";
    EXPECT_TRUE(store->save_item(other_site));

    // SQLite does not enforce foreign keys unless a connection asks for it, so this also shows
    // that the store's connection does.
    EXPECT_EQ(store->save_item(make_item("orphan", "nope", "o.jpg", "synced")).error().message,
              "FOREIGN KEY constraint failed");
}

TEST(StoreMedia, ListingOrdersByStatusGroupThenAsciiCaseInsensitiveName)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    // Conflict, error, upload, replace and download each form a group, in that order, and the
    // remaining statuses share the last one. So synced, trashed and ignored mix by name: a.png,
    // B.png, c.png, i.png. Comparing bytes would put B before a.
    const std::pair<const char*, const char*> items[] = {
        {"B.png", "synced"},      {"a.png", "synced"},          {"z.png", "conflict"},
        {"e.png", "error"},       {"d.png", "pending_download"}, {"u.png", "pending_upload"},
        {"r.png", "pending_replace"}, {"c.png", "trashed"},     {"i.png", "ignored"},
    };
    int n = 0;
    for (auto [name, status] : items)
        ASSERT_TRUE(store->save_item(make_item("m" + std::to_string(n++), "a", name, status)));

    std::vector<std::string> names;
    const auto listed = store->list_items("a");
    ASSERT_TRUE(listed);
    for (const auto& item : *listed)
        names.push_back(item.filename);
    EXPECT_EQ(names, (std::vector<std::string>{"z.png", "e.png", "u.png", "r.png", "d.png", "a.png", "B.png",
                                               "c.png", "i.png"}));
    // An unknown site has an empty list and is no error, unlike a lookup of a single row.
    EXPECT_TRUE(store->list_items("unknown")->empty());

    // This item is ignored now and just remembers pending_upload in ignored_status. The lookup by
    // status must look at sync_status alone, so u.png remains the single hit.
    auto ignored = make_item("ig", "a", "ig.png", "ignored");
    ignored.ignored_status = SyncStatus::pending_upload;
    ASSERT_TRUE(store->save_item(ignored));
    auto pending = store->list_items_with_status("a", SyncStatus::pending_upload);
    ASSERT_EQ(pending->size(), 1u);
    EXPECT_EQ((*pending)[0].filename, "u.png");
}

TEST(StoreMedia, LookupsComparePathsExactlyAndDeleteIsIdempotent)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    auto item = make_item("m", "a", "Photo.jpg", "synced");
    item.local_path = "/tmp/a/Photo.jpg";
    item.wp_attachment_id = 5;
    ASSERT_TRUE(store->save_item(item));

    // A search that finds nothing succeeds with an empty optional, so a miss can be told from a
    // database error.
    EXPECT_TRUE(store->find_item_by_local_path("a", "/tmp/a/Photo.jpg")->has_value());
    // One of the indexes ignores letter case, but this lookup must not: on a case-sensitive file
    // system the two names are two files.
    EXPECT_FALSE(store->find_item_by_local_path("a", "/tmp/a/photo.jpg")->has_value());
    EXPECT_EQ((*store->find_item_by_attachment("a", 5))->id, "m");
    EXPECT_FALSE(store->find_item_by_attachment("a", 6)->has_value());
    ASSERT_TRUE(store->delete_item("a", "m"));
    // The second delete finds no row and still succeeds.
    EXPECT_TRUE(store->delete_item("a", "m"));
    EXPECT_FALSE(store->find_item_by_attachment("a", 5)->has_value());
}

TEST(StoreFileHashes, EntriesSurviveAReopenAndListByFolder)
{
    TempDir dir;
    // The first two numbers do not fit into SQLite's signed 64-bit integers, and one is negative.
    // They must come back unchanged, because one wrong bit would make the key of an unchanged file
    // look different.
    const KeyedHash photo{"sha256:aa", FileKey{~0ull, 1ull << 63, 5, -7, 1'700'000'000'123'456'789}, 42};
    const KeyedHash nested{"sha256:bb", FileKey{1, 2, 3, 4, 5}, 6};
    {
        auto store = open_store(dir);
        ASSERT_TRUE(store->save_file_hash("/lib/site/photo.jpg", photo));
        ASSERT_TRUE(store->save_file_hash("/lib/site/a/b.jpg", nested));
        ASSERT_TRUE(store->save_file_hash("/lib/site2/c.jpg", nested)); // a sibling folder's file
        ASSERT_TRUE(store->save_file_hash("/lib/site", nested));        // the folder's own path
        ASSERT_TRUE(store->save_file_hash("/lib/site/gone.jpg", nested));
        ASSERT_TRUE(store->delete_file_hash("/lib/site/gone.jpg"));
    }
    // The block above closed its store, so what is found now was read from the file and not kept
    // in memory.
    auto store = open_store(dir);
    auto found = store->find_file_hash("/lib/site/photo.jpg");
    ASSERT_TRUE(found) << found.error().message;
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->hash, photo.hash);
    EXPECT_EQ((*found)->key, photo.key);
    EXPECT_EQ((*found)->hashed_at_ns, photo.hashed_at_ns);
    // The outer result succeeds and holds an empty optional, which shows that the delete lasted
    // over the reopen.
    EXPECT_FALSE(*store->find_file_hash("/lib/site/gone.jpg"));

    std::set<std::string> under;
    // The trailing slash matters: it keeps out /lib/site2/c.jpg, which shares the letters, and the
    // folder's own path, while files in deeper folders stay in. The set below is used because no
    // order is checked.
    const auto listed = store->list_file_hashes_under("/lib/site/");
    ASSERT_TRUE(listed) << listed.error().message;
    for (const auto& entry : *listed)
        under.insert(entry.first);
    EXPECT_EQ(under, (std::set<std::string>{"/lib/site/a/b.jpg", "/lib/site/photo.jpg"}));

    // Writing the same entry again replaces it.
    ASSERT_TRUE(store->save_file_hash("/lib/site/photo.jpg", nested));
    // Saving under a known path overwrites the entry and does not fail as a duplicate.
    EXPECT_EQ((*store->find_file_hash("/lib/site/photo.jpg"))->hash, nested.hash);
}

TEST(StoreMedia, AValueOfTheWrongStorageTypeFailsTheRead)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_item(make_item("m", "a", "x.jpg", "synced")));
    // SQLite keeps a text that is no number as text even in an INTEGER column, so such a row can
    // exist. Reading it as a number would give 0, a plausible but false size.
    exec(dir / "data" / "orbisle.sqlite3", "UPDATE media_items SET filesize = 'big'");
    auto items = store->list_items("a");
    ASSERT_FALSE(items);
    // One bad row fails the whole list, with the column's position and name, and is not skipped.
    EXPECT_EQ(items.error().message, "Invalid column type Text at index: 16, name: filesize");
}

// Only this program writes the words; one it does not know is a damaged
// row, refused with its column rather than read as some other word.
TEST(StoreMedia, AnUnknownStoredWordFailsTheRead)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    ASSERT_TRUE(store->save_item(make_item("m", "a", "x.jpg", "synced")));
    ASSERT_TRUE(store->get_settings("a"));
    ASSERT_TRUE(store->record_event("a", "m", EventType::uploaded, EventStatus::success, std::nullopt, "t"));
    const auto file = dir / "data" / "orbisle.sqlite3";

    // Differs from the known word by one capital letter, which is enough to be refused.
    exec(file, "UPDATE media_items SET sync_status = 'Synced'");
    EXPECT_EQ(store->list_items("a").error().message, "Unknown sync_status in the database: \"Synced\"");
    // Sets sync_status back to a known word in the same statement; otherwise the read would stop
    // at that column and not reach ignored_status.
    exec(file, "UPDATE media_items SET sync_status = 'ignored', ignored_status = 'later'");
    EXPECT_EQ(store->get_item("a", "m").error().message, "Unknown ignored_status in the database: \"later\"");
    exec(file, "UPDATE site_settings SET remote_delete_behavior = 'delete'");
    EXPECT_EQ(store->get_settings("a").error().message,
              "Unknown remote_delete_behavior in the database: \"delete\"");
    // Each table with stored words is tried: items, settings and now events.
    exec(file, "UPDATE sync_events SET status = 'ok'");
    EXPECT_EQ(store->list_events({.site_id = "a"}).error().message, "Unknown status in the database: \"ok\"");
}

TEST(StoreMedia, ABatchCommitsTheWorkDoneBeforeAFailedStep)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    {
        // The batch ends at the closing brace without a call to commit, so its end is what must
        // commit the work.
        auto batch = store->batch();
        ASSERT_TRUE(batch);
        ASSERT_TRUE(store->save_item(make_item("m1", "a", "one.jpg", "synced")));
        // The unknown site breaks a foreign key. That undoes this one statement, while the
        // transaction and the first item stay alive.
        EXPECT_FALSE(store->save_item(make_item("m2", "missing-site", "two.jpg", "synced")));
    }
    // Another connection sees committed data alone, so finding m1 through it shows that the batch
    // did not just keep it in its own transaction.
    auto reopened = open_store(dir);
    EXPECT_TRUE(reopened->get_item("a", "m1"));
}

// A COMMIT that fails (here busy: another program reads the file past the
// busy time-out) must not leave the transaction open, or every later write
// of the program would pile up in it, unseen by anyone and lost at exit.
TEST(StoreMedia, ACommitThatFailsLeavesNoTransactionOpen)
{
    TempDir dir;
    auto store = open_store(dir);
    ASSERT_TRUE(store->save_site(make_site("a")));
    const auto file = dir.path() / "data" / "orbisle.sqlite3";

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    // BEGIN takes no lock by itself. The SELECT takes a shared lock, which the open transaction
    // then keeps, and that blocks the commit of the other connection.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sites;", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto batch = store->batch();
        ASSERT_TRUE(batch);
        // Succeeds in spite of the reader, because the lock that excludes readers is needed first
        // at the commit.
        ASSERT_TRUE(store->save_item(make_item("m1", "a", "one.jpg", "synced")));
        // Waits for the busy time-out before it fails, so this step takes noticeable time.
        const Done committed = batch->commit();
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error().message, "database is locked");
    }
    // Releases the shared lock, so the writes below can fail for one reason alone: a transaction
    // left open.
    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);

    // The failed batch's write is gone; the next ones are written and seen.
    ASSERT_TRUE(store->save_item(make_item("m2", "a", "two.jpg", "synced")));
    {
        auto batch = store->batch();
        // SQLite refuses BEGIN inside an open transaction, so a leftover one would show here at
        // the latest.
        ASSERT_TRUE(batch) << batch.error().message;
        ASSERT_TRUE(store->save_item(make_item("m3", "a", "three.jpg", "synced")));
        ASSERT_TRUE(batch->commit());
    }
    // Read over a separate connection, so m2 and m3 are really committed, and m1 did not slip in
    // with them.
    EXPECT_EQ(query_column(file, "SELECT id FROM media_items ORDER BY id"), (std::vector<std::string>{"m2", "m3"}));
}

// --- activity log ---

class StoreEvents : public ::testing::Test {
protected:
    // Two sites, so that tests can check that the events of one do not show up in the other.
    void SetUp() override
    {
        store = open_store(dir);
        ASSERT_TRUE(store->save_site(make_site("a")));
        ASSERT_TRUE(store->save_site(make_site("b")));
    }
    void record(const char* type, const char* message, std::string site = "a")
    {
        // The counter gives each event its own second, so newest first is a definite order. An
        // unknown event type throws in value(), and a null message is stored as none.
        ASSERT_TRUE(store->record_event(site, std::nullopt, from_text<EventType>(type).value(),
                                        EventStatus::success,
                                        message ? std::optional<std::string>(message) : std::nullopt,
                                        "2026-01-01T00:00:" + two_digits(counter++) + "Z"));
    }
    // The padding keeps the order of the texts equal to the order of the numbers: "09" comes
    // before "10". It holds up to 99 events in a test.
    static std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
    EventPage list(EventQuery q)
    {
        // A query that names no site asks for site a, which keeps the calls in the tests short.
        q.site_id = q.site_id.empty() ? "a" : q.site_id;
        auto page = store->list_events(q);
        EXPECT_TRUE(page) << page.error().message;
        return *page;
    }

    TempDir dir;
    std::unique_ptr<Store> store;
    int counter = 0;
};

TEST_F(StoreEvents, PagingDefaultsAndClamping)
{
    // An empty log still has one page, so a display of page 1 of 1 needs no special case.
    auto empty = list({});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.page, 1u);
    EXPECT_EQ(empty.per_page, 25u);
    EXPECT_EQ(empty.total, 0u);
    EXPECT_EQ(empty.total_pages, 1u);

    for (int i = 0; i < 60; ++i)
        record("uploaded", "Uploaded x");
    // Must not count: the totals below stay at 60 for site a.
    record("uploaded", "elsewhere", "b");

    // With 60 events and 25 to a page there are three pages, the last with 10. Page 7 is drawn
    // back to 3 and page 0 up to 1. A page size of 0 becomes 1, which gives 60 pages, and 500
    // becomes 100, which fits everything on one.
    struct Case {
        std::optional<std::uint32_t> page, per_page;
        std::uint32_t want_page, want_per_page, want_pages;
        std::size_t want_items;
    } cases[] = {
        {std::nullopt, std::nullopt, 1, 25, 3, 25}, {3u, 25u, 3, 25, 3, 10}, {7u, 25u, 3, 25, 3, 10},
        {0u, 25u, 1, 25, 3, 25},                    {2u, 0u, 2, 1, 60, 1},   {1u, 500u, 1, 100, 1, 60},
    };
    for (const auto& c : cases) {
        auto page = list({.page = c.page, .per_page = c.per_page});
        EXPECT_EQ(page.page, c.want_page);
        EXPECT_EQ(page.per_page, c.want_per_page);
        EXPECT_EQ(page.total, 60u);
        EXPECT_EQ(page.total_pages, c.want_pages);
        EXPECT_EQ(page.items.size(), c.want_items);
    }
    // Newest first.
    auto first = list({});
    // The times are texts of one format, so comparing them as text compares them in time.
    EXPECT_GT(first.items[0].created_at, first.items[1].created_at);
}

TEST_F(StoreEvents, FiltersSearchAndUnstoredTypes)
{
    // The message lacks the word trash, so a search for it can match through the type alone; for
    // My Trash Can.png below it is the other way round.
    record("remote_trashed", "photo.jpg moved");
    record("remote_trashed_detected", "a.jpg was moved to WordPress Trash");
    record("local_media_added", "Added My Trash Can.png locally");
    record("uploaded", "Uploaded b.jpg");
    // An event without a message must still be found through its type and must not upset the
    // search.
    record("local_copy_deleted", nullptr);
    auto downloaded = store->record_event("a", "m", EventType::downloaded, EventStatus::success, "Downloaded c.jpg",
                                          now_timestamp());
    // The event is returned to the caller although the listings below leave its type out.
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->id.size(), 36u);

    // Gathers the types of the listed events. A multiset ignores the order but counts repeats, so
    // an event listed twice would be noticed.
    auto types = [&](EventQuery q) {
        std::multiset<std::string> out;
        for (const auto& e : list(q).items)
            out.insert(std::string(to_text(e.event_type)));
        return out;
    };
    using S = std::multiset<std::string>;
    EXPECT_EQ(types({}).size(), 5u); // "downloaded" is never listed
    // The search text is trimmed and its letter case ignored, and it is looked for in both type
    // and message.
    EXPECT_EQ(types({.query = "  TRASH \t"}),
              (S{"remote_trashed", "remote_trashed_detected", "local_media_added"}));
    EXPECT_EQ(types({.query = "_"}).size(), 5u); // a lone underscore is a wildcard
    // Searching for its exact type does not bring the unlisted event back.
    EXPECT_EQ(types({.query = "downloaded"}), S{});
    EXPECT_EQ(types({.source = "local"}), (S{"local_media_added", "local_copy_deleted"}));
    // A source that is not a known word, here because of the capital letter, means no filter and
    // not an empty result.
    EXPECT_EQ(types({.source = "Local"}).size(), 5u);
    EXPECT_EQ(types({.source = "everything"}).size(), 5u);
    // The action takes in both the app's own trashing and the one detected on the remote side.
    EXPECT_EQ(types({.action = "trashed"}), (S{"remote_trashed", "remote_trashed_detected"}));
    // Source and action must both hold. An upload belongs to the source sync, so together with
    // local nothing is left.
    EXPECT_EQ(types({.source = "local", .action = "uploaded"}), S{});
    EXPECT_EQ(types({.source = "sync", .action = "uploaded"}), S{"uploaded"});
}

// The totals are kept between requests; every event written, for its site
// only, and a removed site's events going with it, show in the next one.
TEST_F(StoreEvents, TotalsFollowEveryWriteWhileKeptBetweenRequests)
{
    for (int i = 0; i < 3; ++i)
        record("uploaded", "Uploaded x.jpg");
    record("remote_trashed", "y.jpg moved");
    // Asks for three totals of a site: without a filter, with a search and with an action. Each is
    // a different query, so a total kept for one must not answer another.
    const auto totals = [&](std::string site) {
        return std::vector<std::uint32_t>{list({.site_id = site}).total, list({.site_id = site, .query = "x.jpg"}).total,
                                          list({.site_id = site, .action = "trashed"}).total};
    };
    using Totals = std::vector<std::uint32_t>;
    // Three uploads of x.jpg and one trashed y.jpg: four in all, three with x.jpg, one trashed.
    EXPECT_EQ(totals("a"), (Totals{4, 3, 1}));
    // Asked again without a write in between, which is when a kept total may be used; it must be
    // the same.
    EXPECT_EQ(totals("a"), (Totals{4, 3, 1}));
    record("uploaded", "Uploaded x.jpg", "b");
    EXPECT_EQ(totals("a"), (Totals{4, 3, 1}));
    EXPECT_EQ(totals("b"), (Totals{1, 1, 0}));
    // This event is trashed and names x.jpg, so it raises all three totals by one. A total that
    // missed the write would stay behind.
    record("remote_trashed", "x.jpg moved");
    EXPECT_EQ(totals("a"), (Totals{5, 4, 2}));
    EXPECT_EQ(list({.site_id = "a"}).total_pages, 1u);
    // The events go by the cascade and not by a call that records or removes events, so the kept
    // totals of this site must be dropped here as well.
    ASSERT_TRUE(store->delete_site("a"));
    EXPECT_EQ(totals("a"), (Totals{0, 0, 0}));
    EXPECT_EQ(totals("b"), (Totals{1, 1, 0}));
}

// --- list versions and the change log ---

namespace {

// Keeps the order of the list, so comparing the result also checks the sorting.
std::vector<std::string> ids(const std::vector<MediaItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

// The version of the site's list as it is now.
std::string current_version(Store& store, std::string_view site_id)
{
    // An empty version is one that cannot be used, so the answer is the whole list together with
    // its present version.
    auto whole = store.list_items_since(site_id, "");
    EXPECT_TRUE(whole && whole->changes) << (whole ? "" : whole.error().message);
    return whole && whole->changes ? whole->changes->version : "";
}

// The version of the site's list at an earlier counter.
std::string version_at(Store& store, std::string_view site_id, std::int64_t counter)
{
    const std::string current = current_version(store, site_id);
    // A version ends in a colon and the counter. The part up to and including the last colon is
    // kept and another number set behind it, so counter 0 stands for the state before the first
    // logged change.
    return current.substr(0, current.rfind(':') + 1) + std::to_string(counter);
}

} // namespace

// Every way a row of media_items can change must move the site's version and
// show in the next answer, whoever wrote it; a write that changes nothing
// must not.
TEST(StoreListChanges, EveryWriteToAnItemRowShowsInTheNextAnswer)
{
    // write makes one change, through the store or with plain SQL on the file. changed and removed
    // are the ids that the next answer for site a must hold.
    struct Case {
        std::string name;
        std::function<void(Store&, const std::filesystem::path&)> write;
        std::vector<std::string> changed;
        std::vector<std::string> removed;
    };
    const std::vector<Case> cases = {
        {"a new item", [](Store& s, auto&) { ASSERT_TRUE(s.save_item(make_item("m4", "a", "d.jpg", "synced"))); },
         {"m4"}, {}},
        {"a field saved with a new value",
         [](Store& s, auto&) {
             // Reads the stored item and alters one field, so the save differs from the row in
             // that field alone.
             auto item = s.get_item("a", "m1").value();
             item.alt_text = "new";
             ASSERT_TRUE(s.save_item(item));
         },
         {"m1"}, {}},
        {"a save of what the row holds",
         [](Store& s, auto&) { ASSERT_TRUE(s.save_item(s.get_item("a", "m1").value())); }, {}, {}},
        {"a deleted item", [](Store& s, auto&) { ASSERT_TRUE(s.delete_item("a", "m1")); }, {}, {"m1"}},
        {"a delete of no item", [](Store& s, auto&) { ASSERT_TRUE(s.delete_item("a", "nope")); }, {}, {}},
        {"an item deleted and saved again",
         [](Store& s, auto&) {
             // An item that was removed and came back must be listed as changed and not as removed
             // too, or the page could drop an item that exists.
             const auto item = s.get_item("a", "m1").value();
             ASSERT_TRUE(s.delete_item("a", "m1"));
             ASSERT_TRUE(s.save_item(item));
         },
         {"m1"}, {}},
        {"a change of another site's item",
         [](Store& s, auto&) {
             // The write is logged for site b and must not show in an answer for site a.
             auto item = s.get_item("b", "m3").value();
             item.caption = "other";
             ASSERT_TRUE(s.save_item(item));
         },
         {}, {}},
        {"a batch of writes",
         [](Store& s, auto&) {
             // One batch holds an insert and a delete; both must be in the next answer after the
             // commit.
             auto batch = s.batch().value();
             ASSERT_TRUE(s.save_item(make_item("m5", "a", "e.jpg", "conflict")));
             ASSERT_TRUE(s.delete_item("a", "m2"));
             ASSERT_TRUE(batch.commit());
         },
         {"m5"}, {"m2"}},
        // Writes by another connection (another process, a future query of
        // this program) are seen too.
        {"an UPDATE of one column",
         [](Store&, auto& file) { exec(file, "UPDATE media_items SET caption = 'c' WHERE id = 'm2'"); }, {"m2"}, {}},
        {"an UPDATE that changes nothing",
         [](Store&, auto& file) { exec(file, "UPDATE media_items SET caption = caption WHERE id = 'm2'"); }, {}, {}},
        {"a DELETE", [](Store&, auto& file) { exec(file, "DELETE FROM media_items WHERE id = 'm2'"); }, {}, {"m2"}},
        {"an INSERT OR REPLACE",
         [](Store&, auto& file) {
             // REPLACE removes the old row without running delete triggers, unless recursive
             // triggers are on. The insert has to be logged so that m2 shows as changed.
             exec(file, "INSERT OR REPLACE INTO media_items "
                        "(id, site_id, filename, sync_status, created_at, updated_at) "
                        "VALUES ('m2', 'a', 'zz.jpg', 'synced', 't', 't')");
         },
         {"m2"}, {}},
        {"an UPDATE that gives an item another id",
         [](Store&, auto& file) { exec(file, "UPDATE media_items SET id = 'm9' WHERE id = 'm1'"); }, {"m9"}, {"m1"}},
        {"an UPDATE that moves an item to another site",
         [](Store&, auto& file) { exec(file, "UPDATE media_items SET site_id = 'b' WHERE id = 'm1'"); }, {}, {"m1"}},
        {"an UPDATE that moves another site's item here",
         [](Store&, auto& file) { exec(file, "UPDATE media_items SET site_id = 'a' WHERE id = 'm3'"); }, {"m3"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new database, so it starts from the same three items whatever the case
        // before it did.
        TempDir dir;
        auto store = open_store(dir);
        const auto file = dir / "data" / "orbisle.sqlite3";
        for (auto site : {"a", "b"})
            ASSERT_TRUE(store->save_site(make_site(site)));
        ASSERT_TRUE(store->save_item(make_item("m1", "a", "a.jpg", "synced")));
        ASSERT_TRUE(store->save_item(make_item("m2", "a", "b.jpg", "pending_upload")));
        ASSERT_TRUE(store->save_item(make_item("m3", "b", "c.jpg", "synced")));
        // Taken after the setup and right before the write, so the answer can hold nothing but the
        // case's own change.
        const std::string before = current_version(*store, "a");

        c.write(*store, file);

        const auto answer = store->list_items_since("a", before);
        ASSERT_TRUE(answer) << answer.error().message;
        ASSERT_TRUE(answer->changes);
        // Without this check an answer that fell back to the whole list could pass in some cases.
        EXPECT_FALSE(answer->changes->full);
        EXPECT_EQ(ids(*answer), c.changed);
        EXPECT_EQ(answer->changes->removed, c.removed);
        // The version has to move when something changed for this site. For the other cases it is
        // left unchecked here.
        if (!c.changed.empty() || !c.removed.empty()) {
            EXPECT_NE(answer->changes->version, before);
        }
        // The changed items as they are stored now.
        for (const auto& item : *answer)
            EXPECT_EQ(item, store->get_item("a", item.id).value());
        // The version names exactly this state: asked again, nothing changed.
        const auto again = store->list_items_since("a", answer->changes->version);
        // Asking with the version just received must give an empty delta; otherwise a client would
        // fetch the same items again and again.
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->empty());
        EXPECT_TRUE(again->changes->removed.empty());
        EXPECT_FALSE(again->changes->full);
    }
}

TEST(StoreListChanges, AVersionThatCannotBeUsedGetsTheWholeList)
{
    TempDir dir, other_dir;
    auto store = open_store(dir);
    const auto file = dir / "data" / "orbisle.sqlite3";
    for (auto site : {"a", "b"})
        ASSERT_TRUE(store->save_site(make_site(site)));
    ASSERT_TRUE(store->save_item(make_item("m1", "a", "a.jpg", "synced")));
    ASSERT_TRUE(store->save_item(make_item("m2", "a", "b.jpg", "conflict")));
    const std::string current = current_version(*store, "a");
    // Splits the version at its last colon. The cases below put other counters behind the same
    // prefix, so each is refused for its counter alone.
    const std::string prefix = current.substr(0, current.rfind(':') + 1);
    const std::int64_t counter = std::stoll(current.substr(prefix.size()));
    auto other = open_store(other_dir);
    ASSERT_TRUE(other->save_site(make_site("a")));
    // Both databases have a site a, yet their prefixes differ, so a version of one cannot pass for
    // a version of the other.
    ASSERT_NE(current_version(*other, "a").substr(0, prefix.size()), prefix);

    // The counter must be plain digits up to the end. std::stoll would accept "+1" and stop
    // quietly before the "x", so a loose parser fails here. The last number is beyond 64 bits and
    // must be refused, not wrapped or cut. None of these is an error: the caller gets the full
    // list.
    const std::pair<std::string, std::string> cases[] = {
        {"nothing", ""},
        {"no version", "not a version"},
        {"another site's", current_version(*store, "b")},
        {"another database's", current_version(*other, "a")},
        {"a counter not reached yet", prefix + std::to_string(counter + 1)},
        {"a negative counter", prefix + "-1"},
        {"a signed counter", prefix + "+1"},
        {"no counter", prefix},
        {"a counter with more after it", prefix + std::to_string(counter) + "x"},
        {"a counter that does not fit", prefix + "99999999999999999999999"},
    };
    for (const auto& [name, version] : cases) {
        SCOPED_TRACE(name);
        const auto answer = store->list_items_since("a", version);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_TRUE(answer->changes->full);
        EXPECT_EQ(answer->changes->version, current);
        // m2 is in conflict and so comes before the synced m1, as in a normal listing.
        EXPECT_EQ(ids(*answer), (std::vector<std::string>{"m2", "m1"}));
        EXPECT_TRUE(answer->changes->removed.empty());
    }

    // Removals are kept for a span of changes of the whole database; a
    // version older than that gets the whole list, and older removal marks
    // go with the next removal.
    ASSERT_TRUE(store->delete_item("a", "m2"));
    const std::string after_delete = current_version(*store, "a");
    // Moves the counter directly, which spares making that many changes. The version taken after
    // the delete is now one short of the span behind, and is still good for a delta.
    exec(file, "UPDATE media_change_counter SET seq = seq + " + std::to_string(removal_log_span - 1));
    EXPECT_FALSE(store->list_items_since("a", after_delete)->changes->full);
    // This version is from before the delete, so it is further behind than the last one, and the
    // mark of m2 must still be there to answer it.
    EXPECT_EQ(store->list_items_since("a", current)->changes->removed, std::vector<std::string>{"m2"});
    // Two more steps push the old version out of the span, so its removals can no longer be
    // vouched for.
    exec(file, "UPDATE media_change_counter SET seq = seq + 2");
    EXPECT_TRUE(store->list_items_since("a", current)->changes->full);
    ASSERT_TRUE(store->save_item(make_item("m3", "a", "c.jpg", "synced")));
    // This removal also clears the marks that have left the span: the one of m2 goes and the one
    // of m3 is left.
    ASSERT_TRUE(store->delete_item("a", "m3"));
    EXPECT_EQ(query_column(file, "SELECT item_id FROM media_item_changes WHERE removed = 1"),
              std::vector<std::string>{"m3"});

    // A removed site's version: its marks are gone with it, so the answer is
    // the whole (empty) list.
    const std::string of_b = current_version(*store, "b");
    ASSERT_TRUE(store->save_item(make_item("mb", "b", "b.jpg", "synced")));
    const std::string of_b_with_item = current_version(*store, "b");
    ASSERT_TRUE(store->delete_site("b"));
    // The cascade deletes the item mb as well, and that must not leave a removal mark for a site
    // that is gone.
    EXPECT_EQ(query_column(file, "SELECT count(*) FROM media_item_changes WHERE site_id = 'b'"),
              std::vector<std::string>{"0"});
    // One version is from before the site had an item and one from after. With the marks gone, a
    // delta would be empty for both and the client would go on showing mb, so the answer must be a
    // full one.
    for (const auto& version : {of_b, of_b_with_item}) {
        const auto answer = store->list_items_since("b", version);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_TRUE(answer->changes->full);
        EXPECT_TRUE(answer->empty());
    }
}

TEST(StoreListChanges, TheListOrderIsTotalAndReadFromItsIndex)
{
    TempDir dir;
    auto store = open_store(dir);
    const auto file = dir / "data" / "orbisle.sqlite3";
    ASSERT_TRUE(store->save_site(make_site("a")));
    // Names equal but for ASCII case tie on status and name; the id decides.
    for (auto [id, name] : {std::pair{"m3", "Same.jpg"}, {"m1", "same.jpg"}, {"m2", "SAME.jpg"}, {"m0", "\xc3\xa9.jpg"},
                            {"m9", "\xc3\x89.jpg"}})
        ASSERT_TRUE(store->save_item(make_item(id, "a", name, "synced")));
    // NOCASE folds ASCII letters alone, so the three spellings of same.jpg tie and follow their
    // ids. The accented names start with byte C3, after the ASCII ones, and differ in the next
    // byte: 89 (m9) comes before A9 (m0).
    const auto expected = std::vector<std::string>{"m1", "m2", "m3", "m9", "m0"};
    EXPECT_EQ(ids(store->list_items("a").value()), expected);
    // A delta lists its items in the same order.
    EXPECT_EQ(ids(store->list_items_since("a", version_at(*store, "a", 0)).value()), expected);

    // Column 3 of EXPLAIN QUERY PLAN is the readable description of a step; the lines are joined
    // so that the checks can search them as one text.
    const auto plan = [&](const std::string& sql) {
        std::string text;
        for (const auto& row : query_column(file, "EXPLAIN QUERY PLAN " + sql, 3))
            text += row + "\n";
        return text;
    };
    const std::string whole = plan(list_items_sql());
    // Reading in index order needs no sorting. TEMP B-TREE in the plan would mean that SQLite
    // sorts the rows itself, as happens when the ORDER BY and the index no longer agree.
    EXPECT_NE(whole.find("USING INDEX idx_media_items_site_list_order"), std::string::npos) << whole;
    EXPECT_EQ(whole.find("TEMP B-TREE"), std::string::npos) << whole;
    // The changes lead and each item is found by its key: no walk of the
    // site's items.
    const std::string changed = plan(list_changed_items_sql());
    EXPECT_NE(changed.find("SEARCH c USING INDEX idx_media_item_changes_site_seq (site_id=? AND seq>?)"),
              std::string::npos)
        << changed;
    // This is the index that SQLite makes for the text primary key, so the cost of a delta follows
    // the number of changes and not the size of the library.
    EXPECT_NE(changed.find("SEARCH m USING INDEX sqlite_autoindex_media_items_1 (id=?)"), std::string::npos)
        << changed;
    // SCAN stands for a walk through a whole table or index. A sort is not ruled out here, since
    // the few changed items have to be brought into list order.
    EXPECT_EQ(changed.find("SCAN"), std::string::npos) << changed;
}

TEST(StoreListChanges, AnOlderDatabaseGetsTheTotalOrderAndStartsItsLogWithoutChanges)
{
    TempDir dir;
    const auto file = dir / "data" / "orbisle.sqlite3";
    {
        // Creates a database of the present layout, which the statements below then turn back into
        // the older form.
        auto store = open_store(dir);
        ASSERT_TRUE(store->save_site(make_site("a")));
        ASSERT_TRUE(store->save_item(make_item("m1", "a", "a.jpg", "synced")));
    }
    // As an earlier release left it: the order index without the id, and no
    // change log.
    exec(file, "DROP TRIGGER media_items_log_insert; DROP TRIGGER media_items_log_update; "
               "DROP TRIGGER media_items_log_delete; DROP TRIGGER sites_log_delete; "
               "DROP TABLE media_item_changes; DROP TABLE media_change_counter; "
               "DROP INDEX idx_media_items_site_list_order; "
               "CREATE INDEX idx_media_items_site_list_order ON media_items(site_id, CASE sync_status "
               "WHEN 'conflict' THEN 0 WHEN 'error' THEN 1 WHEN 'pending_upload' THEN 2 WHEN 'pending_replace' "
               "THEN 3 WHEN 'pending_download' THEN 4 ELSE 5 END, filename COLLATE NOCASE); "
               "INSERT INTO media_items (id, site_id, filename, sync_status, created_at, updated_at) "
               "VALUES ('m2', 'a', 'b.jpg', 'synced', 't', 't');");

    std::string first;
    {
        auto store = open_store(dir);
        // The old index has the same name as the new one, so creating it only if missing would
        // keep it. The stored definition shows whether it was really replaced.
        const auto index =
            query_column(file, "SELECT sql FROM sqlite_master WHERE name = 'idx_media_items_site_list_order'");
        ASSERT_EQ(index.size(), 1u);
        EXPECT_TRUE(index[0].ends_with("filename COLLATE NOCASE, id)")) << index[0];
        // Kept past the end of this block, to be used against the reopened store.
        first = current_version(*store, "a");
        // m1 and m2 were there before the log began, so they count as no change: even the earliest
        // version gives an empty delta. m2 was also added while no trigger existed.
        const auto answer = store->list_items_since("a", version_at(*store, "a", 0));
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->changes->full);
        EXPECT_TRUE(answer->empty());
        // The one change made after first was taken, and the last step before the store is closed.
        ASSERT_TRUE(store->delete_item("a", "m1"));
    }
    // The database keeps its id and counter: a version survives a restart.
    auto store = open_store(dir);
    // A version from before the restart must still give a delta. Were the database id made anew at
    // each opening, the prefix would not match and the answer would be the full list.
    const auto answer = store->list_items_since("a", first);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->changes->full);
    EXPECT_EQ(answer->changes->removed, std::vector<std::string>{"m1"});
}
