/*
 * Drives HttpClient and PluginClient against FakePluginServer, which logs the requests it receives
 * and can be told by inject to answer a path with an error, a redirect, a stall or a body without
 * end. A call passes from PluginClient through the HttpClient it was built on to the server, and
 * the tests look at both ends: the returned value or error text, and the server's log. Log entries
 * and injections outlast a single call, so tests that loop over cases clear them first. Helpers
 * such as api_url, summarize_body and download_size_limit are checked directly, without a server.
 */
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

namespace orbisle {
namespace {

using testing::FakeMedia;
using testing::FakePluginServer;
using testing::Injection;
using testing::TempDir;

std::unique_ptr<HttpClient> make_client(HttpClientOptions options = {})
{
    auto client = HttpClient::create("Orbisle Companion/0.1.0", options);
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// Each test gets its own server, client and directory. Members are built in the order they are
// declared, so http has to stay above plugin, which is made from *http.
class PluginClientTest : public ::testing::Test {
protected:
    FakePluginServer wp;
    std::unique_ptr<HttpClient> http = make_client();
    PluginClient plugin{*http};
    TempDir dir;
    std::string user = "editor";
    // Read from the server's default options, so the client and the server agree on the password
    // without a second copy of it.
    std::string password = FakePluginServer::Options{}.password;
};

// The rest of the URL is left as typed: the scheme and host keep their case, and %20 is neither
// decoded nor encoded again.
TEST(ApiUrl, RemovesEveryTrailingSlashAndNothingElse)
{
    struct Case {
        std::string site_url;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {"https://example.com///", "https://example.com/wp-json/orbisle/v1/status"},
             {"https://example.com", "https://example.com/wp-json/orbisle/v1/status"},
             {"HTTPS://Example.com/a%20b/", "HTTPS://Example.com/a%20b/wp-json/orbisle/v1/status"},
         })
        EXPECT_EQ(api_url(c.site_url, "/status"), c.expected) << c.site_url;
}

TEST_F(PluginClientTest, EveryOperationSendsItsRequestWithAuthenticationOnAllButStatus)
{
    const auto id = wp.add_media({.filename = "a.jpg", .bytes = "abc"});
    testing::write_file(dir / "b.png", "png bytes");
    // The extra slashes are there on purpose: the logged paths below have none, which shows that
    // every operation strips them and not just api_url when called alone.
    const std::string site = wp.url() + "///";
    const std::string media = FakePluginServer::api("/media/" + std::to_string(id));
    struct Case {
        std::string name;
        std::function<bool()> call;
        std::string method;
        std::string path;
        std::string query;
    };
    // Apart from the status, list and upload calls, the cases act on the same attachment one after
    // another, so their order matters: it is trashed, restored and finally deleted for good. A new
    // case that needs id belongs before the permanent deletion.
    const std::vector<Case> cases{
        {"get_status", [&] { return plugin.get_status(site).has_value(); }, "GET", FakePluginServer::api("/status"), ""},
        {"list_media_page",
         [&] { return plugin.list_media_page(site, user, password, 2, 100, RemoteStatus::trash).has_value(); },
         "GET", FakePluginServer::api("/media"), "page=2&per_page=100&status=trash"},
        {"upload_file", [&] { return plugin.upload_file(site, user, password, dir / "b.png").has_value(); }, "POST",
         FakePluginServer::api("/media"), ""},
        {"replace_file", [&] { return plugin.replace_file(site, user, password, id, dir / "b.png").has_value(); },
         "POST", media + "/replace", ""},
        {"download_file", [&] { return plugin.download_file(site, user, password, id).has_value(); }, "GET",
         media + "/file", ""},
        {"update_attachment_metadata",
         [&] { return plugin.update_attachment_metadata(site, user, password, id, {"alt", "", "d"}).has_value(); },
         "PATCH", media, ""},
        {"trash_attachment", [&] { return plugin.trash_attachment(site, user, password, id).has_value(); }, "DELETE",
         media, ""},
        {"restore_attachment", [&] { return plugin.restore_attachment(site, user, password, id).has_value(); },
         "POST", media + "/restore", ""},
        {"delete_attachment_permanently",
         [&] { return plugin.delete_attachment_permanently(site, user, password, id).has_value(); }, "POST",
         media + "/permanent-delete", ""},
    };
    // Basic authentication sends user name and password joined by a colon in base64. The value is
    // written out instead of computed, so a change to the user or to the server's default password
    // means replacing it.
    const std::string expected_auth = "Basic ZWRpdG9yOmFiY2QgRUZHSCAxMjM0IGlqa2wgTU5PUCA1Njc4";
    for (const auto& c : cases) {
        // With the log emptied before each call, a size of one proves that the operation made a
        // single request, with no probe before it and no retry after it.
        wp.clear_requests();
        EXPECT_TRUE(c.call()) << c.name;
        const auto log = wp.requests();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].method, c.method) << c.name;
        EXPECT_EQ(log[0].path, c.path) << c.name;
        EXPECT_EQ(log[0].query, c.query) << c.name;
        EXPECT_EQ(log[0].header("User-Agent"), "Orbisle Companion/0.1.0") << c.name;
        // The status call takes no user or password, and this makes sure that no Authorization
        // header slips in, for instance one left on a reused connection handle.
        if (c.name == "get_status")
            EXPECT_EQ(log[0].header("Authorization"), std::nullopt);
        else
            EXPECT_EQ(log[0].header("Authorization"), expected_auth) << c.name;
    }
}

TEST_F(PluginClientTest, MetadataBodyHasTheThreeMembersInOrder)
{
    const auto id = wp.add_media({.filename = "a.jpg", .bytes = "abc"});
    const auto item = plugin.update_attachment_metadata(wp.url(), user, password, id, {"A \"q\"", "", "é"});
    ASSERT_TRUE(item.has_value()) << item.error().message;
    EXPECT_EQ(item->alt_text, "A \"q\"");
    const auto log = wp.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, R"({"alt_text":"A \"q\"","caption":"","description":"é"})");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
}

TEST_F(PluginClientTest, NonSuccessStatusesBecomeOneMessage)
{
    // The white space around the text is removed before it is measured, so the summary starts with
    // an x and holds 500 of the 2000, followed by three dots.
    const std::string long_body = "  " + std::string(2000, 'x') + "  ";
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // A code without a standard phrase, such as 599, still gives a full message. The 301 has no
    // Location header, so there is nothing to follow and it is reported like any other status that
    // is not a success.
    for (const auto& c : std::vector<Case>{
             {403, long_body, "WordPress returned HTTP 403 Forbidden: " + std::string(500, 'x') + "..."},
             {500, "  oops \n", "WordPress returned HTTP 500 Internal Server Error: oops"},
             {404, "", "WordPress returned HTTP 404 Not Found: "},
             {599, "x", "WordPress returned HTTP 599 <unknown status code>: x"},
             {301, "moved", "WordPress returned HTTP 301 Moved Permanently: moved"},
         }) {
        // Takes away the answer of the previous case, which is set for the same method and path.
        wp.clear_injections();
        wp.inject("GET", FakePluginServer::api("/status"), Injection::respond(c.status, c.body));
        const auto status = plugin.get_status(wp.url());
        ASSERT_FALSE(status.has_value()) << c.status;
        EXPECT_EQ(status.error().message, c.expected);
    }
}

TEST(SummarizeBody, TrimsUnicodeWhiteSpaceAndCutsAtACharacterBoundary)
{
    const std::string e_acute = "\xc3\xa9";
    struct Case {
        std::string text;
        std::string expected;
    };
    // The bytes e3 80 80 and c2 a0 are the ideographic space and the no-break space, which a trim
    // limited to ASCII would leave in place. The limit counts bytes, not characters: 498 letters
    // and the two bytes of é make exactly 500, so é stays and "zz" goes.
    for (const auto& c : std::vector<Case>{
             {"\xe3\x80\x80 body\xc2\xa0\n", "body"},
             {std::string(500, 'a'), std::string(500, 'a')},
             {std::string(501, 'a'), std::string(500, 'a') + "..."},
             // Byte 500 is the second byte of é: the cut moves back before it.
             {std::string(499, 'a') + e_acute + "zz", std::string(499, 'a') + "..."},
             {std::string(498, 'a') + e_acute + "zz", std::string(498, 'a') + e_acute + "..."},
         })
        EXPECT_EQ(summarize_body(c.text), c.expected);
}

TEST(StatusText, StandardPhraseOrUnknown)
{
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(418), "418 I'm a teapot");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

// Builds one attachment with the ten required fields. Naming a field in "without" drops it, and
// "extra" is put in as raw JSON members at the end. Using both replaces a field: item_json("id",
// ...) with a new id member gives an id of the wrong type but no duplicate key.
std::string item_json(const std::string& without = "", const std::string& extra = "")
{
    std::string fields[][2] = {
        {"id", "7"},          {"status", "\"inherit\""},     {"filename", "\"a.jpg\""},
        {"mime_type", "\"image/jpeg\""}, {"relative_path", "\"2026/03/a.jpg\""}, {"modified_at", "\"2026-03-01T10:00:00\""},
        {"alt_text", "\"\""}, {"caption", "\"\""},           {"description", "\"\""},
        {"url", "\"https://x.test/a.jpg\""},
    };
    std::string json = "{";
    for (const auto& [name, value] : fields)
        if (name != without)
            json += "\"" + name + "\":" + value + ",";
    // Every field above ends in a comma, so some member has to follow for the text to be valid
    // JSON. The filler "_" is a name the record does not know, which also shows that unknown
    // members are accepted.
    json += extra.empty() ? "\"_\":0" : extra;
    return json + "}";
}

TEST(DecodeBody, RemoteMediaItemIsStrict)
{
    const auto bare = decode_body<RemoteMediaItem>(item_json());
    ASSERT_TRUE(bare.has_value()) << bare.error().message;
    EXPECT_EQ(bare->hash, std::nullopt);
    EXPECT_EQ(bare->filesize, std::nullopt);
    EXPECT_EQ(bare->width, std::nullopt);
    EXPECT_EQ(bare->thumbnail_url, std::nullopt);
    // An optional field may be absent or null. The two large numbers are the maximum of the 64-bit
    // filesize and of the 32-bit width; one more, 4294967296, is among the refused widths below.
    const auto full = decode_body<RemoteMediaItem>(
        item_json("", R"("hash":"sha256:ab","filesize":18446744073709551615,"width":4294967295,"height":null,"thumbnail_url":null)"));
    ASSERT_TRUE(full.has_value()) << full.error().message;
    EXPECT_EQ(full->filesize, 18446744073709551615ull);
    EXPECT_EQ(full->width, 4294967295u);

    struct Case {
        std::string name;
        std::string body;
        std::string detail;
    };
    // The decoder does not convert or round: a number in quotes, a fraction and a value outside
    // the range of the field are all errors. The message has to name the field at fault, as that
    // is what makes a bad answer traceable.
    for (const auto& c : std::vector<Case>{
             {"missing url", item_json("url"), "missing field `url`"},
             {"missing modified_at", item_json("modified_at"), "missing field `modified_at`"},
             {"negative size", item_json("", R"("filesize":-1)"), "`filesize`"},
             {"width too big", item_json("", R"("width":4294967296)"), "`width`"},
             {"fractional height", item_json("", R"("height":2.5)"), "`height`"},
             {"id as text", item_json("id", R"("id":"7")"), "`id`"},
             {"content after the value", item_json() + " x", ""},
             {"not JSON", "<html>", ""},
         }) {
        const auto item = decode_body<RemoteMediaItem>(c.body);
        ASSERT_FALSE(item.has_value()) << c.name;
        EXPECT_TRUE(item.error().message.starts_with("error decoding response body: ")) << item.error().message;
        EXPECT_NE(item.error().message.find(c.detail), std::string::npos) << item.error().message;
    }
}

// The site's other states ("inherit" after a restore, "private", ...) are
// attachments in the library: only "trash" is the trash.
TEST(DecodeBody, OnlyTheTrashStateIsTheTrash)
{
    // The comparison is exact, so "Trash" with a capital letter is not the trash. A state the
    // client has never heard of is no error either; it counts as active.
    for (const auto& [text, status] : std::vector<std::pair<std::string, RemoteStatus>>{
             {"trash", RemoteStatus::trash},
             {"inherit", RemoteStatus::active},
             {"active", RemoteStatus::active},
             {"private", RemoteStatus::active},
             {"Trash", RemoteStatus::active},
             {"", RemoteStatus::active},
         }) {
        const auto item = decode_body<RemoteMediaItem>(item_json("status", R"("status":")" + text + "\""));
        ASSERT_TRUE(item.has_value()) << item.error().message;
        EXPECT_EQ(item->status, status) << text;
    }
}

// The strict decoding refuses the whole list; the listing sets a bad entry
// aside with its reason (and its id when readable), so one broken
// attachment does not hide the others.
TEST_F(PluginClientTest, OneBadItemIsSetAsideWithItsReason)
{
    // Three entries: a good one with id 7, one without its url but with the same readable id 7,
    // and one whose id is text. The second can therefore be reported with its id and the third
    // cannot.
    const std::string body = "{\"items\":[" + item_json() + "," + item_json("url") + R"(,{"id":"x"}],)" +
                             "\"pagination\":{\"page\":1,\"per_page\":3,\"total\":3,\"total_pages\":1}}";
    const auto strict = decode_body<MediaListResponse>(body);
    ASSERT_FALSE(strict.has_value());
    // Strict decoding stops at the first bad entry, so items[2] is not mentioned.
    EXPECT_EQ(strict.error().message, "error decoding response body: items[1]: missing field `url`");

    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, body));
    const auto page = plugin.list_media_page(wp.url(), user, password, 1, 3, RemoteStatus::active);
    ASSERT_TRUE(page.has_value()) << page.error().message;
    ASSERT_EQ(page->items.size(), 1u);
    ASSERT_EQ(page->rejected.size(), 2u);
    // The index is the position in the site's answer and not among the rejected entries, so the
    // first rejected one has index 1.
    EXPECT_EQ(page->rejected[0].index, 1u);
    EXPECT_EQ(page->rejected[0].id, page->items[0].id);
    // These reasons describe one entry and not the whole answer, so they come without the prefix
    // "error decoding response body: ".
    EXPECT_EQ(page->rejected[0].message, "items[1]: missing field `url`");
    EXPECT_EQ(page->rejected[1].id, std::nullopt);
    EXPECT_EQ(page->rejected[1].message, "items[2]: field `id`: expected a signed 64-bit integer");

    // Rejected entries count toward the page size.
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, body));
    // The same answer has one good and two rejected entries. Counting only the good one would let
    // it pass as a page of 2; counting all three makes it fail.
    const auto over = plugin.list_media_page(wp.url(), user, password, 1, 2, RemoteStatus::active);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message, "WordPress sent 3 attachments on a page of 2.");
}

TEST(DecodeBody, PluginStatusOptionalAndRequiredFields)
{
    // Holds the required members except max_upload_size, so that one string serves both the answer
    // that decodes and the one that fails for want of that field.
    const std::string required = R"("site_name":"S","site_url":"u","plugin_version":"1","wordpress_version":"6",)"
                                 R"("supports_replace":true,"supports_delete":false)";
    const auto status = decode_body<PluginStatus>("{" + required + R"(,"max_upload_size":1})");
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_EQ(status->site_icon_url, std::nullopt);
    EXPECT_EQ(status->supports_permanent_delete, std::nullopt);

    const auto missing = decode_body<PluginStatus>("{" + required + "}");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "error decoding response body: missing field `max_upload_size`");

    const auto deleted = decode_body<PermanentDeleteResponse>(R"({"deleted":false})");
    ASSERT_TRUE(deleted.has_value());
    EXPECT_FALSE(deleted->deleted);
    // Text is not taken for a boolean, so a "yes" cannot pass for a confirmed deletion.
    EXPECT_FALSE(decode_body<PermanentDeleteResponse>(R"({"deleted":"yes"})").has_value());
}

TEST_F(PluginClientTest, FileFormHasOneFilePartNamedByThePath)
{
    struct Case {
        std::string file_name;
        std::string content_type;
    };
    // The type of the part follows the file's extension whatever its case. Without an extension,
    // or with an unknown one, it falls back to application/octet-stream.
    for (const auto& c : std::vector<Case>{
             {"photo.JPG", "image/jpeg"},
             {"README", "application/octet-stream"},
             {"data.unknownext", "application/octet-stream"},
         }) {
        // The length 8 is needed because of the zero byte: without it the string would end after
        // "bin". Adding the file name gives each case different bytes, so content left from an
        // earlier upload would show.
        const std::string bytes = std::string("bin\0ary ", 8) + c.file_name;
        testing::write_file(dir / c.file_name, bytes);
        wp.clear_requests();
        const auto item = plugin.upload_file(wp.url(), user, password, dir / c.file_name);
        ASSERT_TRUE(item.has_value()) << item.error().message;
        // The hash comes back from the server, so it vouches for the bytes that arrived; the part
        // compared below shows the same from the request log.
        EXPECT_EQ(item->hash, testing::sha256_hash(bytes));
        const auto log = wp.requests();
        ASSERT_EQ(log.size(), 1u);
        ASSERT_EQ(log[0].parts.size(), 1u);
        EXPECT_EQ(log[0].parts[0].name, "file");
        EXPECT_EQ(log[0].parts[0].file_name, c.file_name);
        EXPECT_EQ(log[0].parts[0].content_type, c.content_type);
        EXPECT_EQ(log[0].parts[0].content, bytes);
    }
}

TEST_F(PluginClientTest, LargeFileArrivesWhole)
{
    // The odd 7 bytes make the last piece shorter than any power-of-two buffer that would divide 3
    // MB evenly, so a lost tail is noticed.
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with buffers of a
    // power-of-two size. A block that is dropped, doubled or swapped changes the hash, which a
    // file of equal bytes would hide in the case of a swap.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 251);
    testing::write_file(dir / "video.mp4", bytes);
    const auto item = plugin.upload_file(wp.url(), user, password, dir / "video.mp4");
    ASSERT_TRUE(item.has_value()) << item.error().message;
    EXPECT_EQ(item->hash, testing::sha256_hash(bytes));
    EXPECT_EQ(item->filesize, bytes.size());
}

TEST_F(PluginClientTest, UnreadableLocalFileFailsWithoutARequest)
{
    const auto item = plugin.upload_file(wp.url(), user, password, dir / "missing.jpg");
    ASSERT_FALSE(item.has_value());
    // The system's own text for the failed file access is passed on as it is. The empty log shows
    // that the problem is found before anything goes to the site.
    EXPECT_EQ(item.error().message, "No such file or directory");
    EXPECT_TRUE(wp.requests().empty());
}

TEST_F(PluginClientTest, DownloadReturnsTheBodyBytesEvenWhenEmpty)
{
    // The length is given because of the zero byte in the middle, which must not end the body on
    // its way through the client.
    const std::string bytes("\x89PNG\0\r\n", 7);
    const auto id = wp.add_media({.filename = "a.png", .bytes = bytes});
    const auto empty = wp.add_media({.filename = "empty.png", .bytes = ""});
    EXPECT_EQ(plugin.download_file(wp.url(), user, password, id), bytes);
    EXPECT_EQ(plugin.download_file(wp.url(), user, password, empty), "");
}

TEST_F(PluginClientTest, StreamedDownloadGoesToTheSinkAndErrorsStillReadTheBody)
{
    // Large enough to arrive in several pieces. The check for more than one chunk below tells real
    // streaming from a client that collects the body and hands it over once.
    const std::string bytes(300000, 'q');
    const auto id = wp.add_media({.filename = "big.jpg", .bytes = bytes});
    std::string received;
    int chunks = 0;
    const auto streamed = plugin.download_file_to(wp.url(), user, password, id, [&](std::string_view chunk) {
        received += chunk;
        ++chunks;
        return true;
    });
    ASSERT_TRUE(streamed.has_value()) << streamed.error().message;
    EXPECT_EQ(received, bytes);
    EXPECT_GT(chunks, 1);

    received.clear();
    // The server has no attachment 999. The JSON of its 404 goes into the error message and not to
    // the sink, so a caller that writes chunks to a file does not store an error page as media.
    const auto missing = plugin.download_file_to(wp.url(), user, password, 999, [&](std::string_view chunk) {
        received += chunk;
        return true;
    });
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("WordPress returned HTTP 404 Not Found: {\"code\""))
        << missing.error().message;
    EXPECT_TRUE(received.empty());

    // A sink that returns false ends the transfer, and the call then fails instead of reporting a
    // partial download as complete.
    const auto refused = plugin.download_file_to(wp.url(), user, password, id, [](std::string_view) { return false; });
    EXPECT_FALSE(refused.has_value());
}

TEST_F(PluginClientTest, TransportFailuresCarryTheClientsText)
{
    wp.inject("GET", FakePluginServer::api("/status"), Injection::drop());
    const auto dropped = plugin.get_status(wp.url());
    ASSERT_FALSE(dropped.has_value());
    EXPECT_NE(dropped.error().message.find("transfer closed"), std::string::npos) << dropped.error().message;

    // Port 1 is expected to have no listener, so the connection is refused. The error must name
    // the address, as this is all a user has to tell which server could not be reached.
    const auto refused = plugin.get_status("http://127.0.0.1:1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("127.0.0.1"), std::string::npos) << refused.error().message;
}

// The last two values work as a pair: a transfer is given up when it stays below 1024 bytes per
// second for 60 seconds, so a long download that keeps moving is not cut off by its total time.
TEST(HttpClient, DefaultLimitsAreThirtySecondsToConnectAndOneKilobytePerSecondForSixtySeconds)
{
    const auto http = make_client();
    EXPECT_EQ(http->options().connect_timeout_seconds, 30);
    EXPECT_EQ(http->options().low_speed_limit_bytes_per_second, 1024);
    EXPECT_EQ(http->options().low_speed_time_seconds, 60);
}

// Ten bytes a second never stalls, yet stays under the floor.
TEST(HttpClient, TricklingServerIsAbandoned)
{
    FakePluginServer wp;
    wp.inject("GET", FakePluginServer::api("/status"), Injection::trickle(std::chrono::milliseconds(100)));
    // Only the period is cut, from 60 seconds to 2, to keep the test short. The floor stays at
    // 1024, since with a floor of 1 the ten bytes per second would count as progress and the call
    // would go on.
    const auto http = make_client({.connect_timeout_seconds = 30, .low_speed_limit_bytes_per_second = 1024,
                                   .low_speed_time_seconds = 2});
    const auto status = PluginClient(*http).get_status(wp.url());
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("Operation too slow"), std::string::npos) << status.error().message;
}

TEST(HttpClient, CancellingEndsTransfersInFlightAndRefusesNewOnes)
{
    FakePluginServer wp;
    wp.inject("GET", FakePluginServer::api("/status"), Injection::stall());
    const auto http = make_client();
    // The optional tells a call that never returned from one that returned an error. It is written
    // by the other thread and must not be read before the join.
    std::optional<Result<PluginStatus>> stalled;
    std::thread caller([&] { stalled = PluginClient(*http).get_status(wp.url()); });
    // Waits until the server has logged the request, so the cancellation meets a transfer that is
    // really in flight and not one that has yet to start.
    while (wp.requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    http->cancel_transfers();
    caller.join();
    ASSERT_TRUE(stalled.has_value());
    ASSERT_FALSE(stalled->has_value());
    EXPECT_EQ(stalled->error().message, "The transfer was cancelled.");

    // Cancelling is lasting: the same client refuses later transfers with the same text. The count
    // of one shows that this second request did not reach the server.
    const auto later = http_get(*http, wp.url());
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error().message, "The transfer was cancelled.");
    EXPECT_EQ(wp.requests().size(), 1u);
}

TEST(HttpClient, StalledServerIsAbandonedInsteadOfHanging)
{
    FakePluginServer wp;
    wp.inject("GET", FakePluginServer::api("/status"), Injection::stall());
    // A floor of one byte per second is enough here, because a stalled server sends nothing at
    // all.
    const auto http = make_client({.connect_timeout_seconds = 30, .low_speed_limit_bytes_per_second = 1,
                                   .low_speed_time_seconds = 2});
    const auto started = std::chrono::steady_clock::now();
    const auto status = PluginClient(*http).get_status(wp.url());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("Operation too slow"), std::string::npos) << status.error().message;
    // The limit should strike after about 2 seconds. The wide margin keeps a slow machine from
    // failing the test while still catching a call that hangs.
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(HttpClient, OnlyWebSchemesAreFollowed)
{
    FakePluginServer wp;
    const auto http = make_client();
    const auto direct = http_get(*http, "file:///etc/hostname");
    ASSERT_FALSE(direct.has_value());
    EXPECT_NE(direct.error().message.find("file"), std::string::npos) << direct.error().message;

    // The scheme has to be checked again on each redirect: the first URL is plain http and
    // acceptable, and only the Location header leads to a local file.
    wp.inject("GET", "/wp-content/uploads/evil.jpg", Injection::respond(302, "", {{"Location", "file:///etc/hostname"}}));
    const auto redirected = http_get(*http, wp.file_url("evil.jpg"));
    ASSERT_FALSE(redirected.has_value());
    EXPECT_NE(redirected.error().message.find("file"), std::string::npos) << redirected.error().message;
}

TEST(HttpClient, RedirectsKeepCredentialsOnTheSameHostOnly)
{
    FakePluginServer origin;
    FakePluginServer other;
    const auto http = make_client();
    const PluginClient plugin(*http);
    const auto password = FakePluginServer::Options{}.password;
    const auto here = origin.add_media({.filename = "a.jpg", .bytes = "here"});
    const auto there = other.add_media({.filename = "a.jpg", .bytes = "there"});

    origin.inject("GET", FakePluginServer::api("/media/1/file"),
                  Injection::respond(302, "", {{"Location", FakePluginServer::api("/media/" + std::to_string(here) + "/file")}}));
    EXPECT_EQ(plugin.download_file(origin.url(), "editor", password, 1), "here");
    // The last logged request is the one after the redirect. It stays on the same host, so the
    // Authorization header must still be there, or the site would refuse its own download.
    EXPECT_TRUE(origin.requests().back().header("Authorization").has_value());

    // "localhost" is another host name than the origin's 127.0.0.1.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) +
                                  FakePluginServer::api("/media/" + std::to_string(there) + "/file");
    origin.inject("GET", FakePluginServer::api("/media/2/file"), Injection::respond(302, "", {{"Location", elsewhere}}));
    const auto moved = plugin.download_file(origin.url(), "editor", password, 2);
    // Both servers run on this machine, but the host names differ, and that alone must make the
    // client drop the credentials. The size is asserted first because the next line reads the
    // first entry.
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    ASSERT_FALSE(moved.has_value());
    // Without credentials the other server answers 401, and this comes back as an ordinary status
    // error of the call, with no second attempt that would send the password.
    EXPECT_TRUE(moved.error().message.starts_with("WordPress returned HTTP 401 Unauthorized: ")) << moved.error().message;
}

TEST(HttpClient, PublicGetAnswersAnyStatus)
{
    FakePluginServer wp;
    wp.add_media({.filename = "a.jpg", .bytes = "bytes"});
    const auto http = make_client();
    // http_get hands back the status and body whatever the status is, unlike the PluginClient
    // calls, which turn a 404 into an error. Here a failed result means that the transfer itself
    // did not work.
    const auto found = http_get(*http, wp.file_url("2026/03/a.jpg") + "?orbisle_v=sha256:ab");
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->body, "bytes");
    EXPECT_EQ(wp.requests().back().param("orbisle_v"), "sha256:ab");
    const auto missing = http_get(*http, wp.file_url("2026/03/none.jpg"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->status, 404);
}

TEST(HttpClient, OneClientServesManyThreadsAtOnce)
{
    FakePluginServer wp;
    const auto id = wp.add_media({.filename = "a.jpg", .bytes = std::string(100000, 'z')});
    const auto http = make_client();
    const PluginClient plugin(*http);
    // Shared by all the threads, hence atomic. The threads only count their good downloads, and
    // the one check is made after they are joined: 6 threads with 15 downloads each give 90.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                const auto bytes = plugin.download_file(wp.url(), "editor", FakePluginServer::Options{}.password, id);
                if (bytes && bytes->size() == 100000)
                    ++good;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 90);
}

// An overload for lists that need attachments with different ids. A call with a number comes here,
// while a call with text or without arguments takes the version that can drop or add fields.
std::string item_json(std::int64_t id)
{
    return R"({"id":)" + std::to_string(id) +
           R"(,"status":"inherit","filename":"a.jpg","mime_type":"image/jpeg","relative_path":"a.jpg",)"
           R"("modified_at":"2026-03-01T00:00:00","alt_text":"","caption":"","description":"","url":"u"})";
}

TEST_F(PluginClientTest, JsonAnswersStopAtTheCapWithAClearError)
{
    const std::string too_large = "WordPress sent an answer larger than 8 MB; it was not read.";
    // Announced by its length ...
    wp.inject("GET", FakePluginServer::api("/status"), Injection::respond(200, std::string(50 << 20, ' ')), 1);
    const auto announced = plugin.get_status(wp.url());
    ASSERT_FALSE(announced.has_value());
    EXPECT_EQ(announced.error().message, too_large);

    // ... or streamed without end.
    wp.inject("GET", FakePluginServer::api("/media"), Injection::endless(R"({"items":[)" + std::string(60000, ' ')));
    // The sent part is an unfinished list followed by spaces, so the parser has no reason to
    // object early. Only counting the bytes as they arrive can end this call.
    const auto endless = plugin.list_media_page(wp.url(), user, password, 1, 100, RemoteStatus::active);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().message, too_large);

    // An answer just under the cap is read.
    const std::string status = R"({"site_name":"S","site_url":"u","plugin_version":"1","wordpress_version":"6",)"
                               R"("max_upload_size":1,"supports_replace":true,"supports_delete":true})";
    // The padding brings the body to exactly json_answer_limit bytes, so the limit itself still
    // counts as allowed. Line breaks after the object are white space to JSON and do not disturb
    // the parsing.
    wp.inject("GET", FakePluginServer::api("/status"),
              Injection::respond(200, status + std::string(json_answer_limit - status.size(), '\n')), 1);
    const auto fits = plugin.get_status(wp.url());
    ASSERT_TRUE(fits.has_value()) << fits.error().message;
    EXPECT_EQ(fits->site_name, "S");
}

TEST_F(PluginClientTest, ErrorAnswersAreReadOnlyAsFarAsTheirSummary)
{
    // These 30 MB are well past the 8 MB cap for JSON answers, yet the error is the usual status
    // message and not the one about size: for an error status, the first 500 bytes are enough.
    wp.inject("GET", FakePluginServer::api("/status"), Injection::respond(500, std::string(30 << 20, 'e')));
    const auto status = plugin.get_status(wp.url());
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "WordPress returned HTTP 500 Internal Server Error: " + std::string(500, 'e') + "...");

    const auto id = wp.add_media({.filename = "a.jpg", .bytes = "abc"});
    wp.inject("GET", FakePluginServer::api("/media/" + std::to_string(id) + "/file"),
              Injection::respond(403, std::string(30 << 20, 'f')));
    std::string received;
    const auto download = plugin.download_file_to(wp.url(), user, password, id, [&](std::string_view chunk) {
        received += chunk;
        return true;
    });
    ASSERT_FALSE(download.has_value());
    EXPECT_TRUE(download.error().message.starts_with("WordPress returned HTTP 403 Forbidden: fff"));
    // The status decides before any chunk is passed on, so not one byte of the error body reaches
    // the sink.
    EXPECT_TRUE(received.empty());
}

TEST_F(PluginClientTest, APageHoldingMoreThanWasAskedFails)
{
    // The answer itself claims a page size of 2. The check goes by the size the caller asked for,
    // which is why the very same answer fails when 2 were asked and passes when 3 were.
    const std::string page = R"({"items":[)" + item_json(1) + "," + item_json(2) + "," + item_json(3) +
                             R"(],"pagination":{"page":1,"per_page":2,"total":3,"total_pages":2}})";
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(200, page));
    const auto two = plugin.list_media_page(wp.url(), user, password, 1, 2, RemoteStatus::active);
    ASSERT_FALSE(two.has_value());
    EXPECT_EQ(two.error().message, "WordPress sent 3 attachments on a page of 2.");
    const auto three = plugin.list_media_page(wp.url(), user, password, 1, 3, RemoteStatus::active);
    ASSERT_TRUE(three.has_value()) << three.error().message;
    EXPECT_EQ(three->items.size(), 3u);
}

TEST(MediaPages, TheSitesPageCountIsBelievedOnlyAsFarAsItsTotal)
{
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint32_t page;
        std::size_t items;
        std::uint32_t total;
        std::uint32_t total_pages;
        // Whether another page should be fetched after this one. An empty optional stands for a
        // list so long that it is refused altogether.
        std::optional<bool> another; // nothing: fails
    };
    // The rows fit a page count that is the smaller of the site's total_pages and the total
    // divided by 100, rounded up. For 250 items that is 3, so a claim of UINT32_MAX pages ends
    // after page 3. For 10000000 items it is 100000, the most that is accepted; 10000001 items
    // need one page more and fail.
    for (const auto& c : std::vector<Case>{
             {1, 100, 250, 3, true},
             {2, 100, 250, 3, true},
             {3, 50, 250, 3, false},
             {1, 100, 100, 1, false},
             {1, 0, 0, 0, false},
             {1, 7, 7, 0, false},
             {1, 100, 250, most, true},    // UINT32_MAX pages of a 250-item list: three
             {3, 100, 250, most, false},
             {2, 0, 250, 3, false},        // an empty page ends the list
             {1, 100, 1000, 2, true},      // fewer pages than the total needs: the site's count
             {2, 100, 1000, 2, false},
             {1, 100, 10000000, 100000, true},
             {99999, 100, 10000000, 100000, true},
             {100000, 100, 10000000, 100000, false},
             {1, 100, most, most, std::nullopt},
             {1, 100, 10000001, most, std::nullopt},
         }) {
        // The first three arguments are what was asked for and received; the braces hold what the
        // site says about itself: page, page size, total and page count.
        const auto another = another_media_page(c.page, 100, c.items, {c.page, 100, c.total, c.total_pages});
        if (!c.another) {
            ASSERT_FALSE(another.has_value()) << c.total;
            EXPECT_EQ(another.error().message, "WordPress reports more than 100000 pages of media; the list was not read.");
            // A refused list has no value, so the checks below must be skipped for it.
            continue;
        }
        ASSERT_TRUE(another.has_value()) << another.error().message;
        EXPECT_EQ(*another, *c.another) << "page " << c.page << " of " << c.total << "/" << c.total_pages;
    }
}

TEST(MediaDownloads, TheSizeLimitIsTheReportedSizeWithAMarginOrACeiling)
{
    // Without a reported size the ceiling is 16 GiB. Otherwise the limit is the size plus a
    // quarter plus 1 MiB: for 4000000 bytes that is 5000000 + 1048576 = 6048576. The fixed part
    // leaves room even when the reported size is 0.
    EXPECT_EQ(download_size_limit(std::nullopt).bytes, 16ull << 30);
    EXPECT_EQ(download_size_limit(0).bytes, 1u << 20);
    EXPECT_EQ(download_size_limit(4000000).bytes, 5000000u + (1u << 20));
    // Adding the margin to the largest 64-bit value would wrap round to a small number and stop
    // every such download, so the limit stays at the maximum instead.
    EXPECT_EQ(download_size_limit(std::numeric_limits<std::uint64_t>::max()).bytes,
              std::numeric_limits<std::uint64_t>::max());
    // The message gives the size WordPress reported and not the limit with its margin, which for
    // 1000 would be 1049826.
    EXPECT_EQ(download_size_limit(1000).message, "The file is larger than the 1000 bytes WordPress reported; the download was stopped.");
}

TEST_F(PluginClientTest, DownloadsStopAtTheirLimitWhileStreaming)
{
    // The file has 3145728 bytes, so it exceeds the limit of 1049826 that follows from a reported
    // size of 1000. A smaller file could fit inside the 1 MiB margin and would not be stopped.
    const std::string bytes(3 << 20, 'b');
    const auto id = wp.add_media({.filename = "big.jpg", .bytes = bytes});
    std::uint64_t received = 0;
    auto count = [&](std::string_view chunk) {
        received += chunk.size();
        return true;
    };
    const auto small = plugin.download_file_to(wp.url(), user, password, id, count, 1000);
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(small.error().message, download_size_limit(1000).message);
    // The sink may get data before the limit strikes, but no more than the limit in total, so a
    // caller writing to disk knows how much space a wrong size can cost.
    EXPECT_LE(received, download_size_limit(1000).bytes);

    const auto file = FakePluginServer::api("/media/" + std::to_string(id) + "/file");
    // Replaces one answer only; the download after this one gets the real file again. A body
    // without end cannot be refused by its length beforehand, so the limit has to act during the
    // transfer.
    wp.inject("GET", file, Injection::endless(std::string(65536, 'x')), 1);
    received = 0;
    const auto endless = plugin.download_file_to(wp.url(), user, password, id, count, 1000);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().message, download_size_limit(1000).message);
    EXPECT_LE(received, download_size_limit(1000).bytes);

    received = 0;
    ASSERT_TRUE(plugin.download_file_to(wp.url(), user, password, id, count, bytes.size()).has_value());
    EXPECT_EQ(received, bytes.size());
    // The call that returns the bytes in one string keeps the same limit: a reported size of 10
    // allows little more than 1 MiB, and the file is three times that.
    const auto whole = plugin.download_file(wp.url(), user, password, id, 10);
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error().message, download_size_limit(10).message);
}

// Only loopback exists here, so "a site that is not local" is the rule of a
// public site applied to a loopback target.
TEST(PublicFiles, AFetchGoesOnlyWhereTheSitesRuleAllows)
{
    FakePluginServer site;
    FakePluginServer other;
    other.add_media({.filename = "a.jpg", .relative_path = "a.jpg", .bytes = "secret"});
    const auto http = make_client();
    std::string received;
    auto keep = [&](std::string_view chunk) {
        received += chunk;
        return true;
    };

    // The file is on another server than the site, on another port, and may still be fetched: the
    // rule compares kinds of address, and both are loopback.
    const auto local_site = fetch_public_file(*http, other.file_url("a.jpg"), FetchRule::for_site(site.url()).check(),
                                              std::nullopt, keep);
    ASSERT_TRUE(local_site.has_value()) << local_site.error().message;
    EXPECT_EQ(local_site->status, 200);
    EXPECT_EQ(received, "secret");

    received.clear();
    // The allowed fetch above was logged by the same server. Without this, the check for an empty
    // log at the end would see that request.
    other.clear_requests();
    const auto public_site =
        fetch_public_file(*http, other.file_url("a.jpg"), FetchRule{}.check(), std::nullopt, keep);
    ASSERT_FALSE(public_site.has_value());
    EXPECT_EQ(public_site.error().message,
              "Refused to fetch from 127.0.0.1: it is an address of this computer or a local network, and the site "
              "is not.");
    EXPECT_TRUE(received.empty());
    // The refusal comes before the request is sent, so the server learns nothing of the attempt,
    // and it is not a matter of discarding the answer.
    EXPECT_TRUE(other.requests().empty());
}

TEST(PublicFiles, RedirectsAndReusedConnectionsAreCheckedToo)
{
    FakePluginServer allowed;
    FakePluginServer refused;
    refused.add_media({.filename = "a.jpg", .relative_path = "a.jpg", .bytes = "secret"});
    const auto http = make_client();
    const int refused_port = refused.port();
    // Both servers have the same IP address, so this check tells them apart by port, which is why
    // the port is passed along with the address.
    const PeerCheck check = [&](const IpAddress&, int port) -> std::optional<std::string> {
        if (port == refused_port)
            return "refused port";
        return std::nullopt;
    };
    auto nothing = [](std::string_view) { return true; };

    allowed.inject("GET", "/wp-content/uploads/moved.jpg",
                   Injection::respond(302, "", {{"Location", refused.file_url("a.jpg")}}));
    const auto redirected = fetch_public_file(*http, allowed.file_url("moved.jpg"), check, std::nullopt, nothing);
    ASSERT_FALSE(redirected.has_value());
    EXPECT_EQ(redirected.error().message, "refused port");
    // The first hop was allowed and did take place; the refusal belongs to the second one, whose
    // server has no request in its log.
    EXPECT_EQ(allowed.requests().size(), 1u);
    EXPECT_TRUE(refused.requests().empty());

    // A connection that an earlier request left open is no way around it.
    ASSERT_TRUE(http_get(*http, refused.file_url("a.jpg")).has_value());
    // The plain http_get just before has no check and may leave its connection open in the shared
    // client. Were the check made only when a new connection is opened, this fetch could pass over
    // the old one; the count of 1 is that earlier request alone.
    const auto reused = fetch_public_file(*http, refused.file_url("a.jpg"), check, std::nullopt, nothing);
    ASSERT_FALSE(reused.has_value());
    EXPECT_EQ(reused.error().message, "refused port");
    EXPECT_EQ(refused.requests().size(), 1u);
}

// Plugin calls connect only where the site's rule allows, first and after
// every redirect. A site whose name stands for a public address gets no
// answer from an address of this computer (a redirect there, or a DNS
// answer that changed); the test's site on loopback may go on to another
// loopback server.
TEST(PluginCalls, EveryConnectionPassesTheSitesRule)
{
    FakePluginServer site;
    FakePluginServer other;
    const auto http = make_client();
    const std::string password = FakePluginServer::Options{}.password;
    const std::string named_site = "http://localhost:" + std::to_string(site.port());
    // The resolver claims an address that is not local while the real connection goes to this
    // computer, just as if the DNS answer had changed in between. The peer is judged by the
    // address actually reached, so the call is refused.
    const PluginClient public_rule(*http, [](const std::string&) -> Result<std::vector<IpAddress>> {
        return std::vector<IpAddress>{IpAddress::v4(203, 0, 113, 7)};
    });
    const std::string refused = "it is an address of this computer or a local network, and the site is not.";

    const auto status = public_rule.get_status(named_site);
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find(refused), std::string::npos) << status.error().message;
    const auto page = public_rule.list_media_page(named_site, "editor", password, 1, 1, RemoteStatus::active);
    ASSERT_FALSE(page.has_value());
    EXPECT_NE(page.error().message.find(refused), std::string::npos) << page.error().message;
    // Neither call got as far as sending a request, so the password given to the second one did
    // not leave the client.
    EXPECT_TRUE(site.requests().empty());

    const auto id = other.add_media({.filename = "a.jpg", .bytes = "pixels"});
    site.inject("GET", FakePluginServer::api("/media/" + std::to_string(id) + "/file"),
                Injection::respond(302, "", {{"Location", other.url() + FakePluginServer::api(
                                                              "/media/" + std::to_string(id) + "/file")}}));
    // With the name resolved to loopback, the rule allows loopback addresses, both for the site
    // and for the server the redirect leads to. One request in each log shows that the redirect
    // was followed.
    const PluginClient loopback_rule(*http, [&](const std::string&) -> Result<std::vector<IpAddress>> {
        return std::vector<IpAddress>{IpAddress::v4(127, 0, 0, 1)};
    });
    const auto moved = loopback_rule.download_file(named_site, "editor", password, id);
    EXPECT_EQ(site.requests().size(), 1u);
    EXPECT_EQ(other.requests().size(), 1u);
    (void)moved; // the other host gets no credentials, so its answer does not matter here
}

} // namespace
} // namespace orbisle
