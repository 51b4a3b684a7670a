// orbisle-host as a separate process: start-up, the line protocol, and
// finishing at end of input.

#include "support/host_process.hpp"

#include "context/context.hpp"
#include "core/json.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>

#include <sys/stat.h>

namespace orbisle::testing {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Points the host at `path`, under which it uses the folder `app.orbisle.companion`. The other
// variables of the test's environment are passed on unchanged.
Env data_home(const std::filesystem::path& path)
{
    return {{"XDG_DATA_HOME", path.string()}};
}

// Reads one answer. When none arrives in time, or the line cannot be parsed, the result is a JSON
// string with the reason, so the caller's comparison fails and prints it.
Json answer(HostProcess& host)
{
    auto line = host.read_line();
    if (!line)
        return Json("no answer; stderr: " + host.error_output());
    auto parsed = parse_json(*line);
    return parsed ? *parsed : Json("unparsable answer: " + *line);
}

// Turns answers into sorted text so that two lists can be compared whatever order the answers came
// in. Duplicates are kept and still count.
std::vector<std::string> sorted_dumps(const std::vector<Json>& values)
{
    std::vector<std::string> out;
    for (const auto& v : values)
        out.push_back(v.dump());
    std::sort(out.begin(), out.end());
    return out;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing program is
        // reported once and clearly, not as an exception from HostProcess.
        if (!std::filesystem::exists(host_executable()))
            GTEST_FAIL() << "orbisle-host is not built at " << host_executable();
    }
    TempDir dir;
};

TEST_F(HostTest, AFreshDataDirectoryIsCreatedAndServed)
{
    // Neither `missing` nor `share` exists yet, so the host has to create the parents as well as
    // its own folder.
    const auto home = dir / "missing" / "share";
    const auto data_dir = home / "app.orbisle.companion";
    {
        HostProcess host(data_home(home));
        // Answers come while the input is still open.
        host.write(R"({"id":1,"command":"list_sites"})" "\n");
        EXPECT_EQ(answer(host), (Json{{"id", 1}, {"ok", Json::array()}}));
        host.write(R"({"id":"two","command":"list_media","args":{"siteId":"nope"}})" "\n");
        EXPECT_EQ(answer(host), (Json{{"id", "two"}, {"ok", Json::array()}}));
        host.write(R"({"id":3,"command":"get_site_settings","args":{"siteId":"nope"}})" "\n");
        EXPECT_EQ(answer(host), (Json{{"id", 3}, {"error", "Query returned no rows"}}));
        host.write(R"({"id":4,"command":"list_events","args":{"siteId":"nope"}})" "\n");
        // Compared as text, which also fixes the order of the members. An empty list still reports
        // page 1 of 1, with 25 entries per page when the request names no size.
        EXPECT_EQ(answer(host).dump(),
                  R"({"id":4,"ok":{"items":[],"page":1,"per_page":25,"total":0,"total_pages":1}})");
        EXPECT_EQ(host.finish(), 0) << host.error_output();
        // finish() has read both streams to their end, so text left here would be an answer nobody
        // asked for.
        EXPECT_EQ(host.rest_of_output(), "");
    }
    ASSERT_TRUE(std::filesystem::is_regular_file(data_dir / "orbisle.sqlite3"));

    // A second run opens the same database.
    {
        // The block drops this store before the next host starts on the same folder.
        auto store = Store::open(data_dir).value();
        ASSERT_TRUE(store->save_site(Site{"s1", "One", "https://one.example", "/tmp/one", "editor", std::nullopt,
                                          "2026-03-01T08:00:00Z", "2026-03-01T08:00:00Z"}));
    }
    HostProcess host(data_home(home));
    host.write(R"({"id":1,"command":"list_sites"})" "\n");
    auto sites = answer(host);
    ASSERT_EQ(sites.at("ok").size(), 1u) << sites;
    EXPECT_EQ(sites["ok"][0]["id"], "s1");
    host.write(R"({"id":2,"command":"update_site_settings","args":{"siteId":"s1","input":)"
               R"({"auto_sync_mode":"pull","local_delete_behavior":"ask","remote_delete_behavior":"delete_local",)"
               R"("remote_refresh_interval_seconds":60}}})" "\n");
    auto saved = answer(host);
    ASSERT_TRUE(saved.contains("ok")) << saved;
    EXPECT_EQ(saved["ok"]["auto_sync_mode"], "pull");
    host.write(R"({"id":3,"command":"get_site_settings","args":{"siteId":"s1"}})" "\n");
    // The answer to the update serves as the expected value, so reading the settings back must
    // give the same members without the test listing them all.
    EXPECT_EQ(answer(host), (Json{{"id", 3}, {"ok", saved["ok"]}}));
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostTest, MalformedLinesGetErrorAnswersAndTheHostCarriesOn)
{
    HostProcess host(data_home(dir.path()));
    host.write("this is not json\n");
    // The id cannot be known when the line is not JSON, so the answer carries null.
    auto first = answer(host);
    EXPECT_TRUE(first.at("id").is_null()) << first;
    EXPECT_TRUE(first.at("error").get<std::string>().starts_with("Invalid request: ")) << first;

    // A line cut short or mistyped may hold a password; its answer says
    // where the line went wrong and what kind of error, never what it read.
    const struct {
        std::string line;
        std::string expected;
    } unreadable[] = {
        {R"({"id":1,"command":"connect_site","args":{"input":{"application_password":"SECRETPW\q"}}})",
         "Invalid request: parse error at line 1, column 84: syntax error while parsing value - invalid string: "
         "forbidden character after backslash"},
        {R"({"id":2,"password":SECRETPW})", "Invalid request: parse error at line 1, column 20: syntax error while "
                                            "parsing value - invalid literal"},
        {R"({"id":3,"password":"SECRETPW")", "Invalid request: parse error at line 1, column 30: syntax error "
                                             "while parsing object - unexpected end of input; expected '}'"},
        {R"({"id":4,"n":1e999999,"password":"SECRETPW"})", "Invalid request: not valid JSON: a value is out of range"},
    };
    // Columns count from 1. In the first line the `q` after the backslash is character 84; in the
    // second the bare word starts at 20; the third is 29 characters long, so its end is reported
    // at 30. The id is null in all four answers, although it comes before the mistake in each
    // line.
    for (const auto& c : unreadable) {
        host.write(c.line + "\n");
        const Json got = answer(host);
        EXPECT_EQ(got, (Json{{"id", nullptr}, {"error", c.expected}})) << c.line;
        // Searches the whole answer, so the password would be found in any member and not just in
        // the error text.
        EXPECT_EQ(got.dump().find("SECRET"), std::string::npos) << got;
    }

    // Ten lines go out in one write, and the first is blank. The loop below reads nine answers; a
    // tenth would show up in the check of the remaining output.
    host.write("\n"
               "[1,2]\n"
               R"({"id":7})" "\n"
               R"({"id":"eight","command":5})" "\n"
               R"({"id":{"k":[1]},"command":"nope"})" "\n"
               R"({"id":10,"command":"list_media","args":[]})" "\n"
               R"({"id":11,"command":"list_media","args":{}})" "\n"
               R"({"id":12,"command":"list_media","args":{"siteId":5}})" "\n"
               R"({"id":13,"command":"list_sites","args":null})" "\n"
               R"({"command":"list_sites"})" "\n");
    std::vector<Json> answers;
    for (int i = 0; i < 9; ++i)
        answers.push_back(answer(host));
    // An id is echoed whatever its type, here a number, a string and an object, and is null when
    // the request has none. The braces around "k" build {"k":[1]}. Null arguments count as none,
    // while an array is refused.
    const std::vector<Json> expected = {
        {{"id", nullptr}, {"error", "Invalid request: expected a JSON object"}},
        {{"id", 7}, {"error", "Invalid request: missing string field `command`"}},
        {{"id", "eight"}, {"error", "Invalid request: missing string field `command`"}},
        {{"id", {{"k", {1}}}}, {"error", "Unknown command: nope"}},
        {{"id", 10}, {"error", "Invalid arguments for command `list_media`: arguments must be a JSON object"}},
        {{"id", 11}, {"error", "Invalid arguments for command `list_media`: missing required argument `siteId`"}},
        {{"id", 12}, {"error", "Invalid arguments for command `list_media`: argument `siteId` must be a string"}},
        {{"id", 13}, {"ok", Json::array()}},
        {{"id", nullptr}, {"ok", Json::array()}},
    };
    // The requests are sent together and their answers may come back in another order, so the two
    // lists are compared sorted.
    EXPECT_EQ(sorted_dumps(answers), sorted_dumps(expected));
    EXPECT_EQ(host.finish(), 0);
    EXPECT_EQ(host.rest_of_output(), "") << "blank lines must not be answered";
}

// A failure the page must recognise carries its marker right after the
// text; the lists that carry only what changed answer their object.
TEST_F(HostTest, MarkedFailuresAndListsSinceAVersionHaveTheirMembers)
{
    const auto data_dir = dir / "app.orbisle.companion";
    // This folder is not created, and the site saved below names it as its sync folder, which is
    // what makes the scan fail.
    const std::string missing = (dir / "unplugged drive").string();
    {
        auto store = Store::open(data_dir).value();
        ASSERT_TRUE(store->save_site(Site{"s1", "One", "https://one.example", missing, "editor", std::nullopt,
                                          "2026-03-01T08:00:00Z", "2026-03-01T08:00:00Z"}));
        MediaItem item;
        item.id = "m1";
        item.site_id = "s1";
        item.filename = "a.jpg";
        item.created_at = item.updated_at = "2026-03-01T08:00:00Z";
        ASSERT_TRUE(store->save_item(item));
    }
    HostProcess host(data_home(dir.path()));
    host.write(R"({"id":1,"command":"scan_local_folder","args":{"siteId":"s1"}})" "\n");
    // The raw line is compared, not the parsed JSON, because the position of `errorKind` right
    // after `error` matters. The path is inserted without JSON escaping, so this relies on a
    // temporary path without quotes or backslashes.
    EXPECT_EQ(host.read_line(), R"({"id":1,"error":"The sync folder )" + missing +
                                    R"( is missing. Reconnect the drive or choose the folder again.",)"
                                    R"("errorKind":"missing_folder"})");

    // A version string that the host does not recognise is no error: it answers with the whole
    // list, marked `full`, from which the caller can start over.
    host.write(R"({"id":2,"command":"list_media","args":{"siteId":"s1","sinceVersion":"not one"}})" "\n");
    const Json whole = answer(host);
    ASSERT_TRUE(whole.contains("ok")) << whole;
    const Json& list = whole["ok"];
    EXPECT_EQ(list["full"], true);
    ASSERT_EQ(list["items"].size(), 1u);
    EXPECT_EQ(list["items"][0]["id"], "m1");
    EXPECT_EQ(list["removed"], Json::array());
    // dump() keeps the quotes, so the version goes back exactly as the host gave it. Nothing has
    // changed since, so the same version returns with both lists empty and `full` false.
    host.write(R"({"id":3,"command":"list_media","args":{"siteId":"s1","sinceVersion":)" +
               list["version"].dump() + "}}\n");
    EXPECT_EQ(answer(host), (Json{{"id", 3},
                                  {"ok", {{"version", list["version"]}, {"full", false}, {"items", Json::array()},
                                          {"removed", Json::array()}}}}));
    // Only the type is refused: the number 5 is an argument error, while the unknown string above
    // was accepted.
    host.write(R"({"id":4,"command":"list_media","args":{"siteId":"s1","sinceVersion":5}})" "\n");
    EXPECT_EQ(answer(host), (Json{{"id", 4},
                                  {"error", "Invalid arguments for command `list_media`: argument `sinceVersion` "
                                            "must be a string or null"}}));
    EXPECT_EQ(host.finish(), 0);
}

TEST_F(HostTest, EndOfInputWaitsForEveryOutstandingRequest)
{
    HostProcess host(data_home(dir.path()));
    // Site "a" does not exist, so the settings request gets an error and the others get empty
    // results. Both kinds of answer must arrive before the host ends.
    const std::vector<std::string> commands = {
        R"("command":"list_sites")",
        R"("command":"list_media","args":{"siteId":"a"})",
        R"("command":"get_site_settings","args":{"siteId":"a"})",
        R"("command":"list_events","args":{"siteId":"a","perPage":5})",
    };
    std::string input;
    // Fifty requests of each kind. Nothing reads the answers until finish(), so the traffic has to
    // fit in the pipes: at under 70 bytes a line the input stays below 14,000 bytes, within the 64
    // KiB Linux gives a pipe by default. A much larger count could leave both processes blocked on
    // full pipes.
    const int count = 200;
    for (int i = 0; i < count; ++i)
        input += "{\"id\":" + std::to_string(i) + "," + commands[i % commands.size()] + "}\n";
    host.write(input);
    // finish() closes the input straight away, most likely while requests are still outstanding,
    // and then collects the output until the host closes it.
    ASSERT_EQ(host.finish(), 0) << host.error_output();

    std::vector<int> ids;
    std::string rest = host.rest_of_output();
    std::size_t start = 0;
    // `start` moves just past each newline. Output cut off in the middle of a line, such as
    // "a\nb", would leave it at 2 of 3 and fail the size check after the loop.
    for (auto end = rest.find('\n'); end != std::string::npos; start = end + 1, end = rest.find('\n', start)) {
        auto line = parse_json(std::string_view(rest).substr(start, end - start));
        ASSERT_TRUE(line && line->is_object());
        // Comparing the two booleans with != demands exactly one of the members: an answer with
        // both fails, and so does one with neither.
        ASSERT_TRUE(line->contains("ok") != line->contains("error")) << line->dump();
        ids.push_back(line->at("id").get<int>());
    }
    EXPECT_EQ(start, rest.size()) << "output must end with a whole line";
    std::sort(ids.begin(), ids.end());
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i)
        expected[i] = i;
    // Equal to 0 to 199 after sorting, so no request was lost and none was answered twice.
    EXPECT_EQ(ids, expected);
}

TEST_F(HostTest, StartUpFailsWhenTheDataDirectoryCannotBeCreated)
{
    // A plain file stands where the data folder's parent should be, so no folder can be created
    // below it.
    write_file(dir / "occupied", "a file where a folder should be");
    HostProcess host(data_home(dir / "occupied"));
    EXPECT_NE(host.finish(), 0);
    EXPECT_EQ(host.rest_of_output(), "");
    EXPECT_NE(host.error_output().find("Cannot create the application data directory"), std::string::npos)
        << host.error_output();
}

// While one program works on a data folder, a command host on the same
// folder says so and ends; the first goes on as if nothing happened.
TEST_F(HostTest, ASecondProgramOnTheSameDataFolderDoesNotStartAndTheFirstKeepsWorking)
{
    HostProcess first(data_home(dir.path()));
    first.write(R"({"id":1,"command":"list_sites"})" "\n");
    // Waiting for this answer proves that the first host is up and using the folder. Without it
    // the second could get there first and the roles would be swapped.
    EXPECT_EQ(answer(first), (Json{{"id", 1}, {"ok", Json::array()}}));

    HostProcess second(data_home(dir.path()));
    second.write(R"({"id":1,"command":"list_sites"})" "\n");
    EXPECT_EQ(second.finish(), 1);
    // The second host was sent a valid request, yet it must end without answering and report only
    // on its error output.
    EXPECT_EQ(second.rest_of_output(), "");
    EXPECT_NE(second.error_output().find("Another Orbisle window or command host is already using the data folder " +
                                         (dir / "app.orbisle.companion").string()),
              std::string::npos)
        << second.error_output();

    first.write(R"({"id":2,"command":"get_site_settings","args":{"siteId":"nope"}})" "\n");
    EXPECT_EQ(answer(first), (Json{{"id", 2}, {"error", "Query returned no rows"}}));
    EXPECT_EQ(first.finish(), 0);

    // The first host has exited by now, as finish() waits for the process, so the folder must be
    // free again for a new one.
    HostProcess third(data_home(dir.path()));
    third.write(R"({"id":1,"command":"list_sites"})" "\n");
    EXPECT_EQ(answer(third), (Json{{"id", 1}, {"ok", Json::array()}}));
    EXPECT_EQ(third.finish(), 0);
}

// Site addresses, user names, paths and the activity log are the user's
// alone: a new data folder is made so, and one an older version left open
// to other users is closed at the next start.
TEST_F(HostTest, TheDataFolderAndItsFilesAreTheUsersAlone)
{
    namespace fs = std::filesystem;
    // Child processes inherit the umask. With 022 a folder made with default modes would be open
    // to others, so the private modes checked below must come from the program and not from a
    // strict setting in the tester's shell.
    const mode_t saved_umask = ::umask(022);
    // Puts the umask back on whichever way the test is left, including an early return from a
    // failed assertion or an exception.
    struct RestoreUmask {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{saved_umask};
    // Keeps only the permission bits, the set-id and sticky bits among them, so the result
    // compares directly with an octal number.
    const auto mode = [](const fs::path& path) {
        return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
    };

    // Plays the folder of an older version: a real store is created first, then the folder, the
    // database and a lock file are opened to other users.
    const auto loose = dir / "loose" / "app.orbisle.companion";
    (void)Store::open(loose).value();
    fs::permissions(loose, fs::perms(0755), fs::perm_options::replace);
    fs::permissions(loose / "orbisle.sqlite3", fs::perms(0644), fs::perm_options::replace);
    std::ofstream(loose / "orbisle.lock").put('\n');
    fs::permissions(loose / "orbisle.lock", fs::perms(0644), fs::perm_options::replace);
    // A replacement a crash left half sent.
    fs::create_directories(loose / "replacements");
    std::ofstream(loose / "replacements" / "orbisle-replacement-left.jpg").put('x');

    // The same checks run on a folder the host creates from nothing and on the loosened one, whose
    // full path is `loose` itself.
    for (const auto& home : {dir / "fresh" / "share", dir / "loose"}) {
        HostProcess host(data_home(home));
        host.write(R"({"id":1,"command":"list_sites"})" "\n");
        EXPECT_EQ(answer(host), (Json{{"id", 1}, {"ok", Json::array()}}));
        EXPECT_EQ(host.finish(), 0) << host.error_output();
        const auto data_dir = home / "app.orbisle.companion";
        EXPECT_EQ(mode(data_dir), 0700u) << data_dir;
        EXPECT_EQ(mode(data_dir / "orbisle.sqlite3"), 0600u) << data_dir;
        EXPECT_EQ(mode(data_dir / "orbisle.lock"), 0600u) << data_dir;
        EXPECT_EQ(mode(data_dir / "replacements"), 0700u) << data_dir;
        // In the second round this shows that the file left behind above was removed at the start.
        EXPECT_TRUE(fs::is_empty(data_dir / "replacements")) << data_dir;
    }
    // Folders the start had to make on the way are private too.
    EXPECT_EQ(mode(dir / "fresh"), 0700u);
}

TEST_F(HostTest, StartUpFailsWhileAnotherProcessHoldsTheDatabaseLocked)
{
    const auto data_dir = dir / "app.orbisle.companion";
    (void)Store::open(data_dir).value();

    // A separate SQLite connection in the test's process plays the other program. The database was
    // created just before, so the host meets a finished but locked file.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((data_dir / "orbisle.sqlite3").c_str(), &holder), SQLITE_OK);
    // The exclusive transaction stays open until the COMMIT below, for as long as the first host
    // in this test runs.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        HostProcess host(data_home(dir.path()));
        host.write(R"({"id":1,"command":"list_sites"})" "\n");
        // The host must give up with an error and not stay running without a database; the request
        // it was sent gets no answer.
        EXPECT_NE(host.finish(), 0);
        EXPECT_EQ(host.rest_of_output(), "");
        EXPECT_NE(host.error_output().find("database is locked"), std::string::npos) << host.error_output();
    }
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);

    // With the lock gone, the same folder works again, so the failed start did no lasting harm.
    HostProcess host(data_home(dir.path()));
    host.write(R"({"id":1,"command":"list_sites"})" "\n");
    EXPECT_EQ(answer(host), (Json{{"id", 1}, {"ok", Json::array()}}));
    EXPECT_EQ(host.finish(), 0);
}

} // namespace
} // namespace orbisle::testing
