#include "core/clock.hpp"
#include "core/records.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <regex>

using namespace orbisle;

TEST(Records, OutputCarriesEveryFieldInOrderWithNulls)
{
    MediaItem item;
    item.id = "i";
    item.site_id = "s";
    item.filename = "photo.jpg";
    item.sync_status = SyncStatus::pending_upload;
    const Json json = to_json(item);

    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "site_id", "wp_attachment_id", "local_path", "remote_path", "remote_url",
                        "thumbnail_url", "filename", "mime_type", "file_hash", "local_hash", "remote_hash",
                        "ignored_local_hash", "ignored_remote_hash", "ignored_status", "ignored_at", "filesize",
                        "local_modified_at", "remote_modified_at", "last_synced_at", "sync_status",
                        "conflict_state", "alt_text", "caption", "description", "width", "height", "created_at",
                        "updated_at"}));
    EXPECT_TRUE(json["wp_attachment_id"].is_null());
    EXPECT_TRUE(json["width"].is_null());
    EXPECT_EQ(json["alt_text"], "");

    const Json site = to_json(Site{"a", "n", "u", "/r", "me", std::nullopt, "t", "t"});
    EXPECT_EQ(site.dump(), R"({"id":"a","name":"n","url":"u","local_root":"/r","username":"me",)"
                           R"("site_icon_url":null,"created_at":"t","updated_at":"t"})");
}

TEST(Records, IdentifiersAndTimestampsHaveTheirFixedForms)
{
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(new_uuid(), uuid));
    EXPECT_NE(new_uuid(), new_uuid());

    using namespace std::chrono;
    const auto t = sys_days{2026y / 3 / 1} + 14h + 5min + 9s + 700ms;
    EXPECT_EQ(format_timestamp(t), "2026-03-01T14:05:09Z");
    EXPECT_TRUE(std::regex_match(now_timestamp(), std::regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")));
}

TEST(Records, InputRecordsAreDecodedStrictly)
{
    struct Case {
        const char* json;
        const char* error; // nullptr: accepted
    } cases[] = {
        {R"({"auto_sync_mode":"push","local_delete_behavior":"ask","remote_delete_behavior":"ask",
             "remote_refresh_interval_seconds":3,"extra":true})", nullptr},
        {R"({"auto_sync_mode":"push","local_delete_behavior":"ask","remote_delete_behavior":"ask",
             "remote_refresh_interval_seconds":-1})",
         "field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer"},
        {R"({"auto_sync_mode":"push","local_delete_behavior":"ask","remote_delete_behavior":"ask",
             "remote_refresh_interval_seconds":2.5})",
         "field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer"},
        {R"({"auto_sync_mode":"push","local_delete_behavior":"ask","remote_delete_behavior":"ask",
             "remote_refresh_interval_seconds":4294967296})",
         "field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer"},
        {R"({"auto_sync_mode":"push","local_delete_behavior":"ask","remote_delete_behavior":"ask"})",
         "missing field `remote_refresh_interval_seconds`"},
        {R"({"auto_sync_mode":null,"local_delete_behavior":"ask","remote_delete_behavior":"ask",
             "remote_refresh_interval_seconds":5})", "field `auto_sync_mode`: expected a string"},
        {"[]", "expected an object"},
    };
    for (const auto& c : cases) {
        auto decoded = site_settings_input_from_json(Json::parse(c.json));
        if (!c.error) {
            ASSERT_TRUE(decoded) << decoded.error().message;
            EXPECT_EQ(decoded->remote_refresh_interval_seconds, 3u);
        } else {
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_EQ(decoded.error().message, c.error);
        }
    }

    auto connect = connect_site_input_from_json(
        Json::parse(R"({"site_url":"x","username":"u","application_password":" p ","local_root":5})"));
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().message, "field `local_root`: expected a string");
    auto metadata = metadata_input_from_json(Json::parse(R"({"alt_text":"","caption":"","description":""})"));
    ASSERT_TRUE(metadata);
}

TEST(Text, UnicodeWhiteSpaceIsTrimmedAndUtf8Checked)
{
    EXPECT_EQ(trim_unicode_whitespace("\u00a0\u3000 hi there\u2029\n"), "hi there");
    EXPECT_EQ(trim_unicode_whitespace("  "), "");
    EXPECT_EQ(trim_unicode_whitespace("\xff "), "\xff");
    EXPECT_TRUE(is_valid_utf8("h\u00e9llo"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
    EXPECT_EQ(ascii_lower("TRASH \u00c9"), "trash \u00c9");
}
