// Argument decoding of the registered commands: exact types, required and
// optional arguments, and the texts that name the argument and the command.

#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbisle::testing {
namespace {

// Looks the command up and decodes its arguments without running it: the returned body is just
// inspected by the caller, so no application state is needed. An unknown name becomes an ordinary
// failure, which keeps a null pointer from being dereferenced and shows up as a wrong message in
// the table.
Result<CommandBody> prepare(const CommandRegistry& registry, std::string_view name, const Json& args)
{
    const Command* command = registry.find(name);
    if (!command)
        return fail("not registered");
    return command->prepare(CommandArgs(name, args));
}

// Builds the full error text from the command's name and the detail, so the cases below spell out
// just the part that differs. The match is exact, including the backquotes around the command.
std::string invalid(std::string_view command, std::string_view detail)
{
    return "Invalid arguments for command `" + std::string(command) + "`: " + std::string(detail);
}

// A complete, valid input for update_site_settings. The cases derive their variants from it with
// one deviation at a time, so an error can be traced to that single field.
const Json settings_input = {
    {"auto_sync_mode", "push"},
    {"local_delete_behavior", "ask"},
    {"remote_delete_behavior", "ask"},
    {"remote_refresh_interval_seconds", 10},
};

// Takes the object by value, so the shared settings_input stays unchanged between cases. An
// existing key is overwritten, as with auto_sync_mode, and a new one is added, as with "unknown".
Json with(Json object, const std::string& key, Json value)
{
    object[key] = std::move(value);
    return object;
}

// Works on a copy like with, and leaves out one field to provoke the missing field error.
Json without(Json object, const std::string& key)
{
    object.erase(key);
    return object;
}

TEST(CommandArgs, DecodingTable)
{
    const auto registry = default_commands();
    // An empty expected text stands for acceptance, so a case that should fail must give its whole
    // message.
    struct Case {
        std::string command;
        Json args;
        std::string expected; // empty: accepted
    };
    // A required argument that is null counts as missing, while an optional one may be null. Names
    // that are not known are ignored, so site_id is accepted silently and siteId is then reported
    // as missing. Whole numbers must fit 32 unsigned bits: 4294967295 passes, while 4294967296, -1
    // and 2.5 do not. Within `input` the message names both the argument and the field. When
    // action is 1 and page is -1, page is reported, because it is decoded first regardless of the
    // order in the call.
    const std::vector<Case> cases = {
        {"list_sites", Json::object(), ""},
        {"list_sites", {{"anything", 1}}, ""},

        {"list_media", {{"siteId", "s"}}, ""},
        {"list_media", {{"siteId", "s"}, {"extra", true}}, ""},
        {"list_media", Json::object(), invalid("list_media", "missing required argument `siteId`")},
        {"list_media", {{"siteId", nullptr}}, invalid("list_media", "missing required argument `siteId`")},
        {"list_media", {{"siteId", 5}}, invalid("list_media", "argument `siteId` must be a string")},
        {"list_media", {{"site_id", "s"}}, invalid("list_media", "missing required argument `siteId`")},
        {"list_media", {{"siteId", "s"}, {"sinceVersion", "v"}}, ""},
        {"list_media", {{"siteId", "s"}, {"sinceVersion", nullptr}}, ""},
        {"list_media", {{"siteId", "s"}, {"sinceVersion", 3}},
         invalid("list_media", "argument `sinceVersion` must be a string or null")},
        {"refresh_remote_media", {{"siteId", "s"}, {"sinceVersion", Json::object()}},
         invalid("refresh_remote_media", "argument `sinceVersion` must be a string or null")},
        {"scan_local_folder", {{"siteId", "s"}, {"sinceVersion", true}},
         invalid("scan_local_folder", "argument `sinceVersion` must be a string or null")},
        {"download_pending", {{"sinceVersion", "v"}},
         invalid("download_pending", "missing required argument `siteId`")},
        {"upload_pending", {{"siteId", "s"}, {"sinceVersion", Json::array()}},
         invalid("upload_pending", "argument `sinceVersion` must be a string or null")},

        {"get_site_settings", {{"siteId", "s"}}, ""},
        {"get_site_settings", {{"siteId", Json::array()}},
         invalid("get_site_settings", "argument `siteId` must be a string")},

        {"update_site_settings", {{"siteId", "s"}, {"input", settings_input}}, ""},
        // The bridge checks types only; the range is the command's business.
        {"update_site_settings",
         {{"siteId", "s"}, {"input", with(settings_input, "remote_refresh_interval_seconds", 3)}}, ""},
        {"update_site_settings", {{"siteId", "s"}, {"input", with(settings_input, "unknown", "x")}}, ""},
        {"update_site_settings", {{"input", settings_input}},
         invalid("update_site_settings", "missing required argument `siteId`")},
        {"update_site_settings", {{"siteId", "s"}},
         invalid("update_site_settings", "missing required argument `input`")},
        {"update_site_settings", {{"siteId", "s"}, {"input", nullptr}},
         invalid("update_site_settings", "missing required argument `input`")},
        {"update_site_settings", {{"siteId", "s"}, {"input", "push"}},
         invalid("update_site_settings", "argument `input` must be an object")},
        {"update_site_settings", {{"siteId", "s"}, {"input", without(settings_input, "local_delete_behavior")}},
         invalid("update_site_settings", "argument `input`: missing field `local_delete_behavior`")},
        {"update_site_settings", {{"siteId", "s"}, {"input", with(settings_input, "auto_sync_mode", 1)}},
         invalid("update_site_settings", "argument `input`: field `auto_sync_mode`: expected a string")},
        {"update_site_settings",
         {{"siteId", "s"}, {"input", with(settings_input, "remote_refresh_interval_seconds", -1)}},
         invalid("update_site_settings",
                 "argument `input`: field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer")},
        {"update_site_settings",
         {{"siteId", "s"}, {"input", with(settings_input, "remote_refresh_interval_seconds", 2.5)}},
         invalid("update_site_settings",
                 "argument `input`: field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer")},
        {"update_site_settings",
         {{"siteId", "s"}, {"input", with(settings_input, "remote_refresh_interval_seconds", 4294967296)}},
         invalid("update_site_settings",
                 "argument `input`: field `remote_refresh_interval_seconds`: expected an unsigned 32-bit integer")},

        {"list_events", {{"siteId", "s"}}, ""},
        {"list_events",
         {{"siteId", "s"}, {"page", nullptr}, {"perPage", nullptr}, {"query", nullptr}, {"source", nullptr},
          {"action", nullptr}},
         ""},
        {"list_events",
         {{"siteId", "s"}, {"page", 0}, {"perPage", 4294967295u}, {"query", ""}, {"source", "x"}, {"action", "y"}},
         ""},
        {"list_events", {{"page", 1}}, invalid("list_events", "missing required argument `siteId`")},
        {"list_events", {{"siteId", "s"}, {"page", -1}},
         invalid("list_events", "argument `page` must be an unsigned 32-bit integer or null")},
        {"list_events", {{"siteId", "s"}, {"page", 2.5}},
         invalid("list_events", "argument `page` must be an unsigned 32-bit integer or null")},
        {"list_events", {{"siteId", "s"}, {"perPage", "25"}},
         invalid("list_events", "argument `perPage` must be an unsigned 32-bit integer or null")},
        {"list_events", {{"siteId", "s"}, {"query", 7}},
         invalid("list_events", "argument `query` must be a string or null")},
        {"list_events", {{"siteId", "s"}, {"source", false}},
         invalid("list_events", "argument `source` must be a string or null")},
        {"list_events", {{"siteId", "s"}, {"action", Json::object()}},
         invalid("list_events", "argument `action` must be a string or null")},
        // The first bad argument in the table's order is the one reported.
        {"list_events", {{"action", 1}, {"page", -1}},
         invalid("list_events", "missing required argument `siteId`")},
        {"list_events", {{"siteId", "s"}, {"action", 1}, {"page", -1}},
         invalid("list_events", "argument `page` must be an unsigned 32-bit integer or null")},
    };

    for (const auto& c : cases) {
        // Many cases share a command, so the arguments are part of the trace to tell them apart.
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto prepared = prepare(registry, c.command, c.args);
        if (c.expected.empty()) {
            EXPECT_TRUE(prepared) << prepared.error().message;
        } else {
            // Has to be an ASSERT because the error is read on the next line and exists just when
            // decoding failed. A failure here ends the test, so the later cases are not tried.
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error().message, c.expected);
        }
    }
}

// The remaining argument kinds, read directly.
TEST(CommandArgs, TextArraysBooleansAndTheOtherRecords)
{
    // Good and bad values sit side by side in one object. A reader looks at the argument it is
    // asked for and no other, so the bad ones do not disturb the rest.
    const Json args = {
        {"paths", {"/a", "/b"}},
        {"mixed", {"/a", 1}},
        {"allowConversion", true},
        {"flag", "yes"},
        {"input", {{"site_url", "u"}, {"username", "n"}, {"application_password", "p"}, {"local_root", "/r"}}},
        {"partial", {{"site_url", "u"}, {"username", "n"}, {"application_password", "p"}, {"local_root", 3}}},
        {"metadata", {{"alt_text", "a"}, {"caption", "c"}, {"description", "d"}, {"extra", 0}}},
        {"short", {{"alt_text", "a"}, {"caption", "c"}}},
    };
    // "demo" is not a registered command; the name is needed just for the error texts.
    CommandArgs read("demo", args);

    EXPECT_EQ(read.text_array("paths").value(), (std::vector<std::string>{"/a", "/b"}));
    // One element of the wrong type rejects the whole array, with the same text as a value that is
    // no array at all, such as "flag" below.
    EXPECT_EQ(read.text_array("mixed").error().message,
              invalid("demo", "argument `mixed` must be an array of strings"));
    EXPECT_EQ(read.text_array("flag").error().message, invalid("demo", "argument `flag` must be an array of strings"));
    EXPECT_EQ(read.text_array("none").error().message, invalid("demo", "missing required argument `none`"));

    EXPECT_EQ(read.optional_boolean("allowConversion").value(), std::optional<bool>(true));
    // An absent optional argument is a success holding no value, which keeps it apart from both
    // false and an error.
    EXPECT_EQ(read.optional_boolean("absent").value(), std::nullopt);
    // The text "yes" is not converted to a boolean.
    EXPECT_EQ(read.optional_boolean("flag").error().message,
              invalid("demo", "argument `flag` must be a boolean or null"));

    EXPECT_EQ(read.connect_site_input("input").value().local_root, "/r");
    // The other three fields are valid, so the error must single out local_root, whose value is
    // the number 3.
    EXPECT_EQ(read.connect_site_input("partial").error().message,
              invalid("demo", "argument `partial`: field `local_root`: expected a string"));
    // This record also carries an `extra` field, which is ignored, while a field left out, as in
    // `short`, is an error.
    EXPECT_EQ(read.metadata_input("metadata").value().description, "d");
    EXPECT_EQ(read.metadata_input("short").error().message,
              invalid("demo", "argument `short`: missing field `description`"));
}

// The names of the page's typed command map (the `Commands` interface of
// ui/lib/types.ts), in file order.
std::vector<std::string> page_command_names()
{
    // The directory is a string literal supplied by the build. If the file cannot be opened, the
    // loop ends at once and the list stays empty, which then fails the comparison with the
    // registry instead of passing unnoticed.
    std::ifstream file(std::string(ORBISLE_SOURCE_DIR) + "/ui/lib/types.ts");
    std::vector<std::string> names;
    std::string line;
    // Set on the interface's opening line, so entries of other interfaces earlier in the file are
    // not collected.
    bool inside = false;
    // Matches a name of lower-case letters and underscores, indented by exactly two spaces and
    // followed by a colon, a space and an opening brace. From "  list_sites: {" it captures
    // list_sites. Deeper lines do not match, and neither would an entry laid out differently, so
    // the format of that interface matters to this test.
    const std::regex entry(R"(^  ([a-z_]+): \{)");
    while (std::getline(file, line)) {
        // A closing brace in the first column ends the interface; the braces that close single
        // entries are indented and do not stop the loop.
        if (line.starts_with("export interface Commands {"))
            inside = true;
        else if (inside && line.starts_with("}"))
            break;
        else if (std::smatch match; inside && std::regex_search(line, match, entry))
            names.push_back(match[1]);
    }
    return names;
}

// The table registers exactly the page's commands, each on its lane, and
// every one rejects a call without arguments with a text naming it.
TEST(CommandTable, RegistersThePagesCommandsOnTheirLanes)
{
    // Written out by hand and not derived from the registry, so adding a command or moving one to
    // another lane needs a matching change here. For example, upload_media is expected on the pool
    // and delete_local_copy on the serial lane.
    const std::map<std::string, Lane> lanes = {
        {"connect_site", Lane::Pool},
        {"list_sites", Lane::Serial},
        {"remove_site", Lane::Serial},
        {"refresh_site_icons", Lane::Pool},
        {"get_site_settings", Lane::Serial},
        {"update_site_settings", Lane::Serial},
        {"list_media", Lane::Serial},
        {"list_events", Lane::Serial},
        {"refresh_remote_media", Lane::Pool},
        {"probe_remote_media", Lane::Pool},
        {"scan_local_folder", Lane::Serial},
        {"import_files", Lane::Pool},
        {"download_media", Lane::Pool},
        {"download_pending", Lane::Pool},
        {"upload_media", Lane::Pool},
        {"upload_pending", Lane::Pool},
        {"replace_remote", Lane::Pool},
        {"update_metadata", Lane::Pool},
        {"ignore_media_difference", Lane::Serial},
        {"unignore_media_difference", Lane::Serial},
        {"delete_remote", Lane::Pool},
        {"restore_remote", Lane::Pool},
        {"delete_permanently_remote", Lane::Pool},
        {"delete_local_copy", Lane::Serial},
    };
    // Every other command changes the files or items of the site it names,
    // and so takes that site's turn (which needs its `siteId`).
    const std::set<std::string> leave_items_alone = {
        "connect_site", "list_sites", "refresh_site_icons", "get_site_settings", "update_site_settings",
        "list_media", "list_events", "probe_remote_media"};
    // Sorted because the page's file has its own order. The registry's names are compared as they
    // come, so names() has to return them in sorted order.
    auto page_names = page_command_names();
    std::ranges::sort(page_names);
    const auto registry = default_commands();
    // Equality works in both directions: a command known to the page but not registered fails
    // here, and so does one registered but unknown to the page.
    EXPECT_EQ(registry.names(), page_names);

    for (const auto& name : registry.names()) {
        auto lane = lanes.find(name);
        // Must stop the test when the name is not listed, since the next line reads through the
        // iterator.
        ASSERT_NE(lane, lanes.end()) << "no lane listed for " << name;
        EXPECT_EQ(registry.find(name)->lane, lane->second) << name;
        // The set holds the exceptions, so a new command is expected to take its site's turn
        // unless it is added there. That way delete_local_copy gives true and list_media gives
        // false.
        const bool changes_site = !leave_items_alone.contains(name);
        EXPECT_EQ(registry.find(name)->changes_site, changes_site) << name;
        if (changes_site) {
            // An item id is supplied but no site, so the missing siteId must be what is reported,
            // even by commands that also take an item.
            auto without_site = registry.find(name)->prepare(CommandArgs(name, Json{{"mediaItemId", "m"}}));
            ASSERT_FALSE(without_site) << name;
            EXPECT_EQ(without_site.error().message,
                      "Invalid arguments for command `" + name + "`: missing required argument `siteId`");
        }

        // Calling without arguments is accepted or rejected with a text
        // naming this command.
        auto prepared = registry.find(name)->prepare(CommandArgs(name, Json::object()));
        // Acceptance is allowed because a command such as list_sites needs no arguments. The check
        // covers just the start of the message, since the first missing argument differs between
        // commands.
        if (!prepared) {
            EXPECT_TRUE(prepared.error().message.starts_with(
                "Invalid arguments for command `" + name + "`: missing required argument `"))
                << prepared.error().message;
        }
    }
    // Lookup distinguishes upper and lower case, and an unknown name gives a null pointer, which
    // callers have to check.
    EXPECT_EQ(registry.find("List_sites"), nullptr);
}

TEST(CommandRegistry, ANameRegisteredTwiceIsAWiringFault)
{
    CommandRegistry registry;
    // Makes a fresh command for each registration. The null in place of the decoder does no harm
    // because nothing here prepares the command.
    const auto list_sites = [] { return Command{"list_sites", Lane::Serial, nullptr}; };
    registry.add(list_sites());
    // The second registration must throw and not pass quietly. The first stands outside the macro,
    // so an exception there would fail the test.
    EXPECT_THROW(registry.add(list_sites()), std::logic_error);
}

} // namespace
} // namespace orbisle::testing
