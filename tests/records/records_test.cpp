/*
 * Pins down the exact text and shape of records as they leave and enter the program as JSON, plus
 * the small text helpers beside them. The tests build on each other: one compares json_text with
 * the JSON library's own dump, and a later one uses json_text over to_json as the reference for
 * append_json, which writes records without a JSON value in between. The append functions add to
 * the string they are given, so a reused string has to be cleared first. Input runs the other way,
 * from parsed JSON to a record or an error whose message is compared word for word.
 */
#include "core/clock.hpp"
#include "core/records.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

using namespace orbisle;

TEST(Records, OutputCarriesEveryFieldInOrderWithNulls)
{
    // Only four fields are set, so the rest show what an untouched record gives: the key stays,
    // with null for an unset optional such as width and an empty string for alt_text.
    MediaItem item;
    item.id = "i";
    item.site_id = "s";
    item.filename = "photo.jpg";
    item.sync_status = SyncStatus::pending_upload;
    const Json json = to_json(item);

    // Comparing the keys as a list checks their order as well as their presence. A JSON object
    // type that sorts its keys would fail, since alt_text would then come before id.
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
    // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b. Fifty draws
    // are made because a generator that left those digits random could match once by luck.
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(new_uuid(), uuid));
    EXPECT_NE(new_uuid(), new_uuid());

    using namespace std::chrono;
    // The 700 ms must be dropped, not rounded: 9.7 s gives 09, not 10. Month, minute and second
    // are single digits here, so the zero padding is checked too.
    const auto t = sys_days{2026y / 3 / 1} + 14h + 5min + 9s + 700ms;
    EXPECT_EQ(format_timestamp(t), "2026-03-01T14:05:09Z");
    EXPECT_TRUE(std::regex_match(now_timestamp(), std::regex("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")));
}

TEST(Records, InputRecordsAreDecodedStrictly)
{
    // The accepted case carries an unknown key, which is ignored. The rejected numbers are a
    // negative, a fraction and 4294967296, one more than 32 bits can hold. An absent field and a
    // field set to null give different messages.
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
            // ASSERT ends the test here, so error() is not read from a result that decoded
            // successfully.
            ASSERT_FALSE(decoded) << c.json;
            EXPECT_EQ(decoded.error().message, c.error);
        }
    }

    auto connect = connect_site_input_from_json(
        Json::parse(R"({"site_url":"x","username":"u","application_password":" p ","local_root":5})"));
    ASSERT_FALSE(connect);
    EXPECT_EQ(connect.error().message, "field `local_root`: expected a string");
    // Empty strings count as present values, so they are accepted and not reported as missing
    // fields.
    auto metadata = metadata_input_from_json(Json::parse(R"({"alt_text":"","caption":"","description":""})"));
    ASSERT_TRUE(metadata);
}

TEST(Text, UnicodeWhiteSpaceIsTrimmedAndUtf8Checked)
{
    // The no-break space, ideographic space and paragraph separator take several bytes each in
    // UTF-8, so trimming has to work on whole characters. The space between the words stays.
    EXPECT_EQ(trim_unicode_whitespace("\u00a0\u3000 hi there\u2029\n"), "hi there");
    EXPECT_EQ(trim_unicode_whitespace("  "), "");
    // A byte that is not UTF-8 is kept as it is, while the space after it is still trimmed.
    EXPECT_EQ(trim_unicode_whitespace("\xff "), "\xff");
    EXPECT_TRUE(is_valid_utf8("h\u00e9llo"));
    // 0xC3 announces a two-byte character, but the string ends before the second byte.
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
    // Only A to Z are lowered; the accented capital keeps its bytes.
    EXPECT_EQ(ascii_lower("TRASH \u00c9"), "trash \u00c9");
}

TEST(Records, AnswerTextIsExactlyTheLibrarysCompactDump)
{
    // 0xFF and 0xFE never occur in UTF-8, and 0xC3 is followed by a dash-free ".jpg" instead of a
    // continuation byte. The library's default dump throws on such text, hence the replace handler
    // in the comparison below.
    const std::string not_utf8 = "photo-\xff\xfe-\xc3.jpg";
    const Json values[] = {
        nullptr, true, false, 0, -1, std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(), 2.5, 1e300, "", "plain text", "quote \" and \\ backslash",
        "tab\tnew line\ncontrol \x01 and DEL \x7f", "caf\xc3\xa9 \xf0\x9f\x93\xb7", not_utf8,
        Json::array(), Json::object(),
        Json{{"id", 1}, {"nested", {{"a", Json::array({1, "two", nullptr})}}}, {not_utf8, "key not UTF-8"},
             {"k\"ey", Json::object()}},
    };
    for (const auto& value : values)
        EXPECT_EQ(json_text(value), value.dump(-1, ' ', false, Json::error_handler_t::replace)) << value.type_name();

    std::string appended = "prefix:";
    append_json_text(appended, Json::array({"x", 1}));
    EXPECT_EQ(appended, R"(prefix:["x",1])");
}

TEST(Records, AListGivenUpToTheJsonGivesTheSameJson)
{
    // The long identifiers, paths and hashes exceed the inline buffer of common std::string
    // implementations, so moving them hands over heap memory instead of copying characters.
    std::vector<MediaItem> items(3);
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].id = "item-" + std::to_string(i) + "-with-a-long-identifier-text";
        items[i].site_id = "s";
        items[i].filename = "photo-" + std::to_string(i) + ".jpg";
        items[i].local_path = "/home/someone/Pictures/site/" + items[i].filename;
        items[i].local_hash = "sha256:" + std::string(64, 'a');
        items[i].wp_attachment_id = static_cast<std::int64_t>(i) + 10;
        items[i].width = 640;
        items[i].sync_status = SyncStatus::synced;
    }
    // The copy must come first, because the next call may empty the strings in items.
    const Json copied = to_json(items);
    const Json moved = to_json(std::move(items));
    EXPECT_EQ(moved, copied);
    EXPECT_EQ(moved[1]["local_path"], "/home/someone/Pictures/site/photo-1.jpg");
    EXPECT_EQ(moved[2]["wp_attachment_id"], 12);
}

// Lists are answered as text written straight from the records; it must be
// the text the records' JSON values give, byte for byte.
TEST(Records, RecordsWrittenAsTextGiveTheTextOfTheirJson)
{
    const std::string not_utf8 = "photo-\xff\xfe-\xc3.jpg";
    // The two records are opposites: bare leaves its optional fields unset, while full holds
    // number limits, control characters, quotes and broken UTF-8. A new field should be set in
    // full as well, or only its unset form is compared.
    MediaItem bare;
    bare.id = "bare";
    bare.site_id = "s";
    bare.filename = "a.jpg";
    MediaItem full;
    full.id = "full";
    full.site_id = "s";
    full.wp_attachment_id = std::numeric_limits<std::int64_t>::min();
    full.local_path = "/home/zo\xc3\xab/" + not_utf8;
    full.remote_path = "2026/03/quote \" and \\ backslash.jpg";
    full.remote_url = "https://example.com/wp-content/uploads/caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg";
    full.thumbnail_url = "";
    full.filename = not_utf8;
    full.mime_type = "image/jpeg";
    full.file_hash = full.local_hash = full.remote_hash = "sha256:" + std::string(64, 'f');
    full.ignored_local_hash = "tab\tnew line\ncontrol \x01 and DEL \x7f";
    full.ignored_status = SyncStatus::pending_replace;
    full.ignored_at = full.local_modified_at = full.remote_modified_at = full.last_synced_at = "2026-03-01T14:05:09Z";
    full.filesize = std::numeric_limits<std::uint64_t>::max();
    full.sync_status = SyncStatus::ignored;
    // The explicit length of 12 keeps the text after the NUL; built from the literal alone, the
    // string would stop after four characters.
    full.conflict_state = std::string("nul \0 inside", 12);
    full.alt_text = "alt";
    full.caption = "\xe2\x80\xa8 line separator";
    full.description = std::string(300, 'd');
    full.width = std::numeric_limits<std::uint32_t>::max();
    full.height = 0;
    full.created_at = full.updated_at = "2026-03-01T14:05:09Z";

    for (const auto& item : {bare, full}) {
        std::string text = "prefix:";
        append_json(text, item);
        EXPECT_EQ(text, "prefix:" + json_text(to_json(item))) << item.id;
    }
    // No item, one item and three items cover the places where a comma must be left out or
    // written.
    const std::vector<std::vector<MediaItem>> lists = {{}, {bare}, {full, bare, full}};
    for (const auto& items : lists) {
        std::string text;
        append_json(text, items);
        EXPECT_EQ(text, json_text(to_json(items))) << items.size() << " items";

        // Without ListChanges, a MediaList gives the same bare array as the vector it was made
        // from.
        const MediaList plain(items);
        text.clear();
        append_json(text, plain);
        EXPECT_EQ(text, json_text(to_json(items)));
        EXPECT_EQ(to_json(plain), to_json(items));

        // A full list is paired with no removed identifiers, a partial one with two, one of them
        // not UTF-8 so that its replacement is compared as well.
        for (const bool full_list : {true, false}) {
            std::vector<std::string> removed;
            if (!full_list)
                removed = {"x", not_utf8};
            const MediaList changed(items, ListChanges{"db:s:7", full_list, removed});
            text.clear();
            append_json(text, changed);
            // With ListChanges the result is an object, and the array moves under its items key
            // beside version, full and removed.
            const Json json = to_json(changed);
            EXPECT_EQ(text, json_text(json));
            EXPECT_EQ(json["version"], "db:s:7");
            EXPECT_EQ(json["full"], full_list);
            EXPECT_EQ(json["items"], to_json(items));
            EXPECT_EQ(json["removed"].size(), full_list ? 0u : 2u);
        }
    }
}
