#pragma once

// A stand-in for a WordPress site running the Orbisle plugin, served over
// real HTTP on 127.0.0.1 (an ephemeral port). It holds an in-memory media
// library with real bytes and reports their sha256: hashes, names uploads
// the way WordPress does (refusing the types it refuses), checks Basic
// authentication, can be told to fail any route, and logs every request for
// assertions.
//
//   FakePluginServer wp;                        // user "editor", password below
//   auto id = wp.add_media({.filename = "a.jpg", .bytes = "..."});
//   wp.inject("GET", FakePluginServer::api("/status"), Injection::respond(500, "oops"));
//   ... run the code under test against wp.url() ...
//   EXPECT_EQ(wp.requests().at(0).path, FakePluginServer::api("/status"));

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisle::testing {

// "sha256:" and the lowercase hex digest of `bytes`.
std::string sha256_hash(std::string_view bytes);

struct FakeMedia {
    std::int64_t id = 0; // assigned by add_media when 0
    std::string status = "inherit"; // "trash" while in the trash
    std::string filename{};
    std::string mime_type = "image/jpeg";
    // Below the uploads folder; "2026/03/{filename}" when left empty.
    std::string relative_path{};
    std::string bytes{};
    std::string modified_at{}; // set by the server when left empty
    std::string alt_text{};
    std::string caption{};
    std::string description{};
    std::optional<std::uint32_t> width{};
    std::optional<std::uint32_t> height{};
    bool report_hash = true; // false: the plugin answers "hash": null
};

// What a route does instead of its normal work.
struct Injection {
    enum class Kind { Respond, Drop, Stall, Delay, Trickle, Endless };
    Kind kind = Kind::Respond;
    int status = 500;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds wait{0};

    static Injection respond(int status, std::string body,
                             std::vector<std::pair<std::string, std::string>> headers = {});
    // Sends the headers of an answer, then closes the connection mid-body.
    static Injection drop();
    // Accepts the request and sends nothing until the server stops.
    static Injection stall();
    // Waits, then does the route's normal work (with the library as it is
    // by then).
    static Injection delay(std::chrono::milliseconds wait);
    // Answers 200 announcing a long body, then sends one byte per `every`.
    static Injection trickle(std::chrono::milliseconds every);
    // Answers 200 with a chunked body that repeats `chunk` until the client
    // hangs up.
    static Injection endless(std::string chunk);
};

struct LoggedPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string content;
};

struct LoggedRequest {
    std::string method;
    std::string path;  // decoded path without the query
    std::string query; // the raw query text after "?", empty when none
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<LoggedPart> parts; // multipart form parts
    std::string body;              // the body of a non-multipart request

    // The first value of a header, by case-insensitive name.
    std::optional<std::string> header(std::string_view name) const;
    // A query parameter's (decoded) value.
    std::optional<std::string> param(std::string_view name) const;
};

class FakePluginServer {
public:
    struct Options {
        std::string username = "editor";
        std::string password = "abcd EFGH 1234 ijkl MNOP 5678";
        std::string site_name = "Fake Site";
        std::optional<std::string> site_icon_url;
        // What the status reports as the largest upload (not enforced).
        std::uint64_t max_upload_size = 64ull * 1024 * 1024;
    };

    static constexpr std::string_view api_base = "/wp-json/orbisle/v1";
    // The full path of an API route: api("/status").
    static std::string api(std::string_view path);

    FakePluginServer();
    explicit FakePluginServer(Options options);
    ~FakePluginServer();
    FakePluginServer(const FakePluginServer&) = delete;
    FakePluginServer& operator=(const FakePluginServer&) = delete;

    int port() const;
    // "http://127.0.0.1:{port}", the site URL to connect to.
    std::string url() const;
    // The public URL of a file below the uploads folder.
    std::string file_url(std::string_view relative_path) const;

    // The media library.
    std::int64_t add_media(FakeMedia media);
    std::optional<FakeMedia> media(std::int64_t id) const;
    std::vector<FakeMedia> all_media() const;
    // Changes an attachment's file as an edit in WordPress would.
    void set_media_bytes(std::int64_t id, std::string bytes);
    // Removes an attachment as a permanent delete in WordPress would.
    void remove_media(std::int64_t id);

    // Switches.
    void set_credentials(std::string username, std::string password);
    void set_site_name(std::string name);
    void set_site_icon_url(std::optional<std::string> url);
    // Uploads come back as "{name}-scaled.{ext}" with other bytes, as
    // WordPress does for big images.
    void set_scale_uploads(bool on);
    // Permanent deletes answer {"deleted": false} and keep the attachment.
    void set_confirm_permanent_delete(bool on);
    // Listings serve at most `count` entries a page (0: as many as asked),
    // and say so in their pagination, as a site with a cap of its own does.
    void set_max_per_page(std::uint64_t count);

    // Runs `change` once, right after page `page` of the `status` listing
    // ("active" or "trash") has been made and before the next request, with
    // the library unlocked: another editor changing the library while a
    // paged listing is read (add_media, remove_media, trash or restore
    // through add_media with a new status). Later pages then shift.
    void after_listing_page(std::string status, std::uint64_t page, std::function<void()> change);

    // Replaces the work of `method` + exact `path` (no query) for the next
    // `times` requests (all of them when negative).
    void inject(std::string method, std::string path, Injection injection, int times = -1);
    void clear_injections();

    std::vector<LoggedRequest> requests() const;
    void clear_requests();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace orbisle::testing
