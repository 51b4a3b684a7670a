// The store commands end to end through the dispatcher, over a real store.

#include "support/site_fixture.hpp"

namespace orbisle::testing {
namespace {

Site site(std::string id, std::string created_at)
{
    return Site{id, "Site " + id, "https://" + id + ".example", "/media/" + id, "editor", std::nullopt,
                created_at, created_at};
}

// The status is given as its stored word and unwrapped unchecked, so it must be one that from_text
// knows. Fields not set here keep MediaItem's defaults.
MediaItem item(std::string site_id, std::string id, std::string filename, std::string status)
{
    MediaItem m;
    m.id = std::move(id);
    m.site_id = std::move(site_id);
    m.filename = std::move(filename);
    m.sync_status = from_text<SyncStatus>(status).value();
    m.created_at = m.updated_at = "2026-03-01T10:00:00Z";
    return m;
}

// Keeps the array's order, which is what the ordering tests compare. An element without the field,
// or with a null or other non-text value in it, throws instead of being skipped.
std::vector<std::string> field(const Json& array, const char* name)
{
    std::vector<std::string> out;
    for (const auto& element : array)
        out.push_back(element.at(name).get<std::string>());
    return out;
}

// Rows go straight into the store, past the commands under test. Each lock lasts only for its own
// statement, so the next call can take it. A failed ASSERT_TRUE here leaves only the helper; the
// test body runs on.
class StoreCommandsTest : public AppTest {
protected:
    void save(const Site& s) { ASSERT_TRUE((*state->store.lock())->save_site(s)); }
    void save(const MediaItem& m) { ASSERT_TRUE((*state->store.lock())->save_item(m)); }
};

TEST_F(StoreCommandsTest, ListSitesIsEmptyThenOldestFirst)
{
    EXPECT_EQ(call("list_sites").value(), Json::array());

    // Saved newest first, so the order of insertion cannot pass for the order of created_at.
    save(site("newer", "2026-03-02T08:00:00Z"));
    save(site("older", "2026-03-01T08:00:00Z"));
    auto sites = call("list_sites", Json::object()).value();
    EXPECT_EQ(field(sites, "id"), (std::vector<std::string>{"older", "newer"}));
    // Comparing the dumped text pins the order of the keys as well as their values, and a missing
    // icon as an explicit null.
    EXPECT_EQ(sites[0].dump(),
              R"({"id":"older","name":"Site older","url":"https://older.example","local_root":"/media/older",)"
              R"("username":"editor","site_icon_url":null,"created_at":"2026-03-01T08:00:00Z",)"
              R"("updated_at":"2026-03-01T08:00:00Z"})");
}

TEST_F(StoreCommandsTest, ListMediaOrdersByStatusGroupThenNameAndIgnoresUnknownSites)
{
    save(site("a", "2026-03-01T08:00:00Z"));
    save(site("b", "2026-03-01T08:00:00Z"));
    // By name alone the list would run A, b, x, y, z; the expected y, x, z, A, b shows that the
    // status group outranks the name.
    save(item("a", "1", "b.jpg", "synced"));
    save(item("a", "2", "z.jpg", "pending_download"));
    save(item("a", "3", "y.jpg", "conflict"));
    save(item("a", "4", "x.jpg", "error"));
    save(item("a", "5", "A.jpg", "synced"));
    // A conflict named to sort ahead of y.jpg, so it would head the list if site "b" leaked into
    // the answer for "a".
    save(item("b", "6", "other.jpg", "conflict"));

    auto media = call("list_media", {{"siteId", "a"}}).value();
    EXPECT_EQ(field(media, "filename"), (std::vector<std::string>{"y.jpg", "x.jpg", "z.jpg", "A.jpg", "b.jpg"}));
    ASSERT_EQ(media[0].size(), 29u);
    EXPECT_TRUE(media[0].at("wp_attachment_id").is_null());
    EXPECT_EQ(media[0].at("alt_text"), "");

    // An unknown site gives an empty list here, whereas reading its settings is an error.
    EXPECT_EQ(call("list_media", {{"siteId", "missing"}}).value(), Json::array());
}

TEST_F(StoreCommandsTest, SiteSettingsAreCreatedOnFirstReadAndUpdated)
{
    auto unknown = call("get_site_settings", {{"siteId", "missing"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "Query returned no rows");

    save(site("a", "2026-03-01T08:00:00Z"));
    auto first = call("get_site_settings", {{"siteId", "a"}}).value();
    EXPECT_EQ(first.at("auto_sync_mode"), "push");
    EXPECT_EQ(first.at("local_delete_behavior"), "ask");
    EXPECT_EQ(first.at("remote_delete_behavior"), "ask");
    EXPECT_EQ(first.at("remote_refresh_interval_seconds"), 10);
    EXPECT_EQ(first.at("created_at"), first.at("updated_at"));
    // The second read must return the stored row, timestamps included, not create another.
    EXPECT_EQ(call("get_site_settings", {{"siteId", "a"}}).value(), first);

    // Each value differs from its default, and 300 is the highest interval allowed.
    const Json input = {{"auto_sync_mode", "push_pull"},
                        {"local_delete_behavior", "trash_remote"},
                        {"remote_delete_behavior", "keep_local"},
                        {"remote_refresh_interval_seconds", 300}};
    auto saved = call("update_site_settings", {{"siteId", "a"}, {"input", input}}).value();
    EXPECT_EQ(saved.at("site_id"), "a");
    EXPECT_EQ(saved.at("auto_sync_mode"), "push_pull");
    EXPECT_EQ(saved.at("remote_refresh_interval_seconds"), 300);
    EXPECT_EQ(saved.at("created_at"), first.at("created_at"));
    EXPECT_EQ(call("get_site_settings", {{"siteId", "a"}}).value(), saved);

    auto bad = Json(input);
    // Changed in a copy, just below the minimum of 5, so that `input` stays valid and the call for
    // the missing site can fail only on the site.
    bad["remote_refresh_interval_seconds"] = 4;
    EXPECT_EQ(call("update_site_settings", {{"siteId", "a"}, {"input", bad}}).error().message,
              "WordPress refresh interval must be between 5 and 300 seconds.");
    EXPECT_EQ(call("update_site_settings", {{"siteId", "missing"}, {"input", input}}).error().message,
              "Query returned no rows");
    EXPECT_EQ(call("get_site_settings", {{"siteId", "a"}}).value(), saved);
}

TEST_F(StoreCommandsTest, InvalidSettingsAreRefusedWithoutTakingTheLock)
{
    // Once poisoned, taking the lock is itself an error, so the message returned shows whether
    // validation ran first.
    state->store.poison();
    // Both the mode (capital P) and the interval are invalid; the mode is the one reported.
    Json input = {{"auto_sync_mode", "Push"},
                  {"local_delete_behavior", "ask"},
                  {"remote_delete_behavior", "ask"},
                  {"remote_refresh_interval_seconds", 1}};
    EXPECT_EQ(call("update_site_settings", {{"siteId", "a"}, {"input", input}}).error().message,
              "Invalid automatic sync mode.");
    input["auto_sync_mode"] = "off";
    // The lowest interval allowed: validation now passes, and the command gets as far as the lock.
    input["remote_refresh_interval_seconds"] = 5;
    EXPECT_EQ(call("update_site_settings", {{"siteId", "a"}, {"input", input}}).error().message,
              "poisoned lock: another task failed inside");
}

TEST_F(StoreCommandsTest, ListEventsWithOnlyASiteUsesTheDefaults)
{
    save(site("a", "2026-03-01T08:00:00Z"));
    // An empty log still counts as one page, not zero.
    EXPECT_EQ(call("list_events", {{"siteId", "a"}}).value().dump(),
              R"({"items":[],"page":1,"per_page":25,"total":0,"total_pages":1})");

    {
        // The block gives up the store before the next command needs it.
        auto store = state->store.lock().value();
        ASSERT_TRUE(store->record_event("a", std::nullopt, EventType::uploaded, EventStatus::success, "Uploaded x.jpg",
                                        "2026-03-01T09:00:00Z"));
        // Without a message, this event can match a search only through its type.
        ASSERT_TRUE(store->record_event("a", std::nullopt, EventType::remote_trashed, EventStatus::success,
                                        std::nullopt, "2026-03-01T09:00:01Z"));
    }
    // The query matches "remote_trashed" despite its spaces and capitals. One match at one per
    // page makes one page, so page 9 is answered as page 1. A null source filters nothing.
    auto page = call("list_events",
                     {{"siteId", "a"}, {"page", 9}, {"perPage", 1}, {"query", " TRASH "}, {"source", nullptr}})
                    .value();
    EXPECT_EQ(page.at("total"), 1);
    EXPECT_EQ(page.at("page"), 1);
    ASSERT_EQ(page.at("items").size(), 1u);
    EXPECT_EQ(page.at("items")[0].at("event_type"), "remote_trashed");
    EXPECT_TRUE(page.at("items")[0].at("message").is_null());
}

} // namespace
} // namespace orbisle::testing
