#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

class PluginClientTest : public ::testing::Test {
protected:
    FakePluginServer wp;
    std::unique_ptr<HttpClient> http = make_client();
    PluginClient plugin{*http};
    TempDir dir;
    std::string user = "editor";
    std::string password = FakePluginServer::Options{}.password;
};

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
    const std::string site = wp.url() + "///";
    const std::string media = FakePluginServer::api("/media/" + std::to_string(id));
    struct Case {
        std::string name;
        std::function<bool()> call;
        std::string method;
        std::string path;
        std::string query;
    };
    const std::vector<Case> cases{
        {"get_status", [&] { return plugin.get_status(site).has_value(); }, "GET", FakePluginServer::api("/status"), ""},
        {"list_media_page", [&] { return plugin.list_media_page(site, user, password, 2, 100, "trash").has_value(); },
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
    const std::string expected_auth = "Basic ZWRpdG9yOmFiY2QgRUZHSCAxMjM0IGlqa2wgTU5PUCA1Njc4";
    for (const auto& c : cases) {
        wp.clear_requests();
        EXPECT_TRUE(c.call()) << c.name;
        const auto log = wp.requests();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0].method, c.method) << c.name;
        EXPECT_EQ(log[0].path, c.path) << c.name;
        EXPECT_EQ(log[0].query, c.query) << c.name;
        EXPECT_EQ(log[0].header("User-Agent"), "Orbisle Companion/0.1.0") << c.name;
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
    const std::string long_body = "  " + std::string(2000, 'x') + "  ";
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    for (const auto& c : std::vector<Case>{
             {403, long_body, "WordPress returned HTTP 403 Forbidden: " + std::string(500, 'x') + "..."},
             {500, "  oops \n", "WordPress returned HTTP 500 Internal Server Error: oops"},
             {404, "", "WordPress returned HTTP 404 Not Found: "},
             {599, "x", "WordPress returned HTTP 599 <unknown status code>: x"},
             {301, "moved", "WordPress returned HTTP 301 Moved Permanently: moved"},
         }) {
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

TEST_F(PluginClientTest, OneBadItemFailsTheWholePage)
{
    wp.inject("GET", FakePluginServer::api("/media"),
              Injection::respond(200, "{\"items\":[" + item_json() + "," + item_json("url") +
                                          "],\"pagination\":{\"page\":1,\"per_page\":2,\"total\":2,\"total_pages\":1}}"));
    const auto page = plugin.list_media_page(wp.url(), user, password, 1, 2, "active");
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().message, "error decoding response body: items[1]: missing field `url`");
}

TEST(DecodeBody, PluginStatusOptionalAndRequiredFields)
{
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
    EXPECT_FALSE(decode_body<PermanentDeleteResponse>(R"({"deleted":"yes"})").has_value());
}

TEST_F(PluginClientTest, FileFormHasOneFilePartNamedByThePath)
{
    struct Case {
        std::string file_name;
        std::string content_type;
    };
    for (const auto& c : std::vector<Case>{
             {"photo.JPG", "image/jpeg"},
             {"README", "application/octet-stream"},
             {"data.unknownext", "application/octet-stream"},
         }) {
        const std::string bytes = std::string("bin\0ary ", 8) + c.file_name;
        testing::write_file(dir / c.file_name, bytes);
        wp.clear_requests();
        const auto item = plugin.upload_file(wp.url(), user, password, dir / c.file_name);
        ASSERT_TRUE(item.has_value()) << item.error().message;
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
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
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
    EXPECT_EQ(item.error().message, "No such file or directory");
    EXPECT_TRUE(wp.requests().empty());
}

TEST_F(PluginClientTest, DownloadReturnsTheBodyBytesEvenWhenEmpty)
{
    const std::string bytes("\x89PNG\0\r\n", 7);
    const auto id = wp.add_media({.filename = "a.png", .bytes = bytes});
    const auto empty = wp.add_media({.filename = "empty.png", .bytes = ""});
    EXPECT_EQ(plugin.download_file(wp.url(), user, password, id), bytes);
    EXPECT_EQ(plugin.download_file(wp.url(), user, password, empty), "");
}

TEST_F(PluginClientTest, StreamedDownloadGoesToTheSinkAndErrorsStillReadTheBody)
{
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
    const auto missing = plugin.download_file_to(wp.url(), user, password, 999, [&](std::string_view chunk) {
        received += chunk;
        return true;
    });
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("WordPress returned HTTP 404 Not Found: {\"code\""))
        << missing.error().message;
    EXPECT_TRUE(received.empty());

    const auto refused = plugin.download_file_to(wp.url(), user, password, id, [](std::string_view) { return false; });
    EXPECT_FALSE(refused.has_value());
}

TEST_F(PluginClientTest, TransportFailuresCarryTheClientsText)
{
    wp.inject("GET", FakePluginServer::api("/status"), Injection::drop());
    const auto dropped = plugin.get_status(wp.url());
    ASSERT_FALSE(dropped.has_value());
    EXPECT_NE(dropped.error().message.find("transfer closed"), std::string::npos) << dropped.error().message;

    const auto refused = plugin.get_status("http://127.0.0.1:1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().message.find("127.0.0.1"), std::string::npos) << refused.error().message;
}

TEST(HttpClient, DefaultLimitsAreThirtySecondsToConnectAndOneBytePerSecondForSixtySeconds)
{
    const auto http = make_client();
    EXPECT_EQ(http->options().connect_timeout_seconds, 30);
    EXPECT_EQ(http->options().low_speed_limit_bytes_per_second, 1);
    EXPECT_EQ(http->options().low_speed_time_seconds, 60);
}

TEST(HttpClient, StalledServerIsAbandonedInsteadOfHanging)
{
    FakePluginServer wp;
    wp.inject("GET", FakePluginServer::api("/status"), Injection::stall());
    const auto http = make_client({.connect_timeout_seconds = 30, .low_speed_limit_bytes_per_second = 1,
                                   .low_speed_time_seconds = 2});
    const auto started = std::chrono::steady_clock::now();
    const auto status = PluginClient(*http).get_status(wp.url());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("Operation too slow"), std::string::npos) << status.error().message;
    EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(HttpClient, OnlyWebSchemesAreFollowed)
{
    FakePluginServer wp;
    const auto http = make_client();
    const auto direct = http_get(*http, "file:///etc/hostname");
    ASSERT_FALSE(direct.has_value());
    EXPECT_NE(direct.error().message.find("file"), std::string::npos) << direct.error().message;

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
    EXPECT_TRUE(origin.requests().back().header("Authorization").has_value());

    // "localhost" is another host name than the origin's 127.0.0.1.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.port()) +
                                  FakePluginServer::api("/media/" + std::to_string(there) + "/file");
    origin.inject("GET", FakePluginServer::api("/media/2/file"), Injection::respond(302, "", {{"Location", elsewhere}}));
    const auto moved = plugin.download_file(origin.url(), "editor", password, 2);
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    ASSERT_FALSE(moved.has_value());
    EXPECT_TRUE(moved.error().message.starts_with("WordPress returned HTTP 401 Unauthorized: ")) << moved.error().message;
}

TEST(HttpClient, PublicGetAnswersAnyStatus)
{
    FakePluginServer wp;
    wp.add_media({.filename = "a.jpg", .bytes = "bytes"});
    const auto http = make_client();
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

} // namespace
} // namespace orbisle
