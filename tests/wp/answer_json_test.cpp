/*
 * Holds parse_json_linear against the ordinary Json::parse: accepted text must give the same
 * value, and malformed text the same error message. It then covers what the linear parser adds, a
 * cap on nesting and a cost that stays linear for objects with very many members. Both are also
 * exercised through decode_body, which turns answer text into typed records and puts its own
 * prefix before the parser's message.
 */
#include "wp/answer_json.hpp"
#include "wp/plugin_client.hpp"

#include <gtest/gtest.h>

namespace orbisle {
namespace {

TEST(AnswerJson, BuildsWhatTheOrdinaryParserBuilds)
{
    // An object large enough to find its members by hash, with repeats
    // before and after that point and objects inside it.
    std::string large = "{";
    // Forty members share 25 names, so k0 to k14 occur twice. For example, k3 is first 3, then at
    // i = 28 the object {"i":28,"i":0}, and last the array appended after the loop.
    for (int i = 0; i < 40; ++i)
        large += "\"k" + std::to_string(i % 25) + "\":" + (i % 7 == 0 ? "{\"i\":" + std::to_string(i) + ",\"i\":0}"
                                                                      : std::to_string(i)) + ",";
    large += "\"k3\":[{\"a\":1,\"a\":2}]}";
    // The long integers are the largest unsigned and the smallest signed 64-bit values, so both
    // ends of the integer range must survive. One row repeats a key with a value of another type,
    // where the object must give way to the array without leaving parts behind.
    for (std::string_view text : std::initializer_list<std::string_view>{
             large,
             R"({"b":1,"a":[true,false,null,{"z":"x","y":-2}],"c":{"n":1.5e3,"u":18446744073709551615}})",
             R"({"k":1,"j":2,"k":3})",
             R"({"k":{"a":1},"k":[1,2]})",
             R"([[], {}, "\u00e9\ud83d\ude00", -9223372036854775808])",
             R"(  "just text"  )",
             "42",
         }) {
        const auto linear = parse_json_linear(text);
        ASSERT_TRUE(linear.has_value()) << text << ": " << linear.error().message;
        EXPECT_EQ(linear->dump(), Json::parse(text).dump()) << text;
    }
}

TEST(AnswerJson, FailsAsTheOrdinaryParserDoes)
{
    for (std::string_view text : {"", "{", R"({"a":1} x)", R"({"a":})", "[1,]", "nul", R"({"a" 1})"}) {
        const auto linear = parse_json_linear(text);
        ASSERT_FALSE(linear.has_value()) << text;
        std::string expected;
        // The ordinary parser reports errors by throwing, so its text is taken from the exception.
        // Input that parses after all is flagged here, since there would be no message to compare
        // with.
        try {
            const Json parsed = Json::parse(text);
            ADD_FAILURE() << text << " parsed as " << parsed.dump();
        } catch (const Json::exception& e) {
            expected = e.what();
        }
        EXPECT_EQ(linear.error().message, expected) << text;
    }
}

// Nesting up to the cap is read without recursing; deeper nesting stops at
// the cap, so an answer of 8 MB of "[" fails at once instead of building
// millions of open containers first.
TEST(AnswerJson, NestingIsReadUpToTheCapAndRefusedBeyondIt)
{
    // Puts depth copies of open before inner and depth copies of close after it: depth 2 with
    // {"a": and 0 gives {"a":{"a":0}}. An empty close leaves all the containers open.
    const auto nested = [](std::size_t depth, std::string_view open, std::string_view inner,
                           std::string_view close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += open;
        text += inner;
        for (std::size_t i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const std::size_t cap = max_answer_json_depth;
    const std::string eight_mb(8 * 1024 * 1024, '[');
    struct Case {
        std::string what;
        std::string text;
        bool parses;
    };
    // The opening {"a": is five characters long, so dividing 8 MB by 5 keeps the text of open
    // objects at about the same size as the text of brackets.
    for (const auto& c : std::vector<Case>{
             {"arrays at the cap", nested(cap, "[", "", "]"), true},
             {"objects at the cap", nested(cap, R"({"a":)", "0", "}"), true},
             {"arrays one past the cap", nested(cap + 1, "[", "", "]"), false},
             {"objects one past the cap", nested(cap + 1, R"({"a":)", "0", "}"), false},
             {"8 MB of [", eight_mb, false},
             {"8 MB of objects left open", nested(8 * 1024 * 1024 / 5, R"({"a":)", "", ""), false},
         }) {
        const auto parsed = parse_json_linear(c.text);
        if (c.parses) {
            EXPECT_TRUE(parsed.has_value()) << c.what << ": " << parsed.error().message;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.what;
            // The inputs are built from max_answer_json_depth while this text spells out 64, so
            // the two have to change together.
            EXPECT_EQ(parsed.error().message, "JSON nested deeper than 64 levels") << c.what;
        }
    }
    EXPECT_EQ(decode_body<RemoteMediaItem>(eight_mb).error().message,
              "error decoding response body: JSON nested deeper than 64 levels");
}

// One attachment with a million members the record does not name: read in
// linear time (the ordered parser needs hours), the named fields intact.
TEST(AnswerJson, AnItemWithAMillionExtraMembersDecodes)
{
    // The object is left open here so that the loop can add to it. The width comes after the
    // million extra members, so it is found only by a decoder that gets through all of them.
    std::string body = R"({"id":7,"status":"inherit","filename":"a.jpg","mime_type":"image/jpeg",)"
                       R"("relative_path":"2026/03/a.jpg","modified_at":"2026-03-01T00:00:00","alt_text":"",)"
                       R"("caption":"","description":"","url":"https://example.com/a.jpg")";
    for (int i = 0; i < 1000000; ++i)
        body += ",\"k" + std::to_string(i) + "\":0";
    body += R"(,"width":640})";
    const auto item = decode_body<RemoteMediaItem>(body);
    ASSERT_TRUE(item.has_value()) << item.error().message;
    EXPECT_EQ(item->id, 7);
    EXPECT_EQ(item->url, "https://example.com/a.jpg");
    EXPECT_EQ(item->width, 640u);
}

} // namespace
} // namespace orbisle
