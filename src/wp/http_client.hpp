#pragma once

// The shared HTTP client (libcurl). Created once at start-up and safe for
// concurrent use: one easy handle per request, with connections, DNS and
// TLS sessions shared across requests.

#include "core/error.hpp"
#include "wp/address_rule.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

// Limits that keep a silent or trickling server from holding a request
// forever. There is deliberately no total time-out: large files on slow links
// must finish, and any real link moves far more than the floor.
struct HttpClientOptions {
    long connect_timeout_seconds = 30;
    // A transfer slower than this many bytes per second ...
    long low_speed_limit_bytes_per_second = 1024;
    // ... for this many seconds in a row is aborted.
    long low_speed_time_seconds = 60;
};

// The most bytes of a 2xx answer body that a request accepts; a longer body
// aborts the transfer with `message`.
struct BodyLimit {
    std::uint64_t bytes = 0;
    std::string message;
};

struct BasicCredentials {
    std::string username;
    std::string password;
};

// One part of a multipart/form-data body holding a file. The file is opened
// before the request is sent (a file that cannot be opened fails it with the
// system's text, and nothing is sent) and read while it is sent, never held
// in memory whole; a file saved over meanwhile does not mix into it.
struct FilePart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::filesystem::path path;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::optional<BasicCredentials> credentials;
    // A plain body with its content type (ignored when `file` is set).
    std::optional<std::string> body;
    std::string content_type;
    // A multipart form with this single file part.
    std::optional<FilePart> file;
    // When set, the body of a 2xx answer goes here chunk by chunk instead of
    // into HttpResponse::body (returning false aborts the transfer). Error
    // answers are still collected in the response for their message.
    std::function<bool(std::string_view)> body_sink;
    std::optional<BodyLimit> body_limit;
    // When set, every address the request connects to (also after redirects
    // and on reused connections) must pass it.
    PeerCheck peer_check;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    // The Retry-After header of an answer outside 2xx, as sent.
    std::optional<std::string> retry_after;
};

class HttpClient {
public:
    static Result<std::unique_ptr<HttpClient>> create(std::string user_agent, HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const std::string& user_agent() const;
    const HttpClientOptions& options() const;

    // Sends the request once. Fails only when no answer was received (the
    // text is libcurl's description); any status is a response.
    Result<HttpResponse> send(const HttpRequest& request) const;

    // Aborts every transfer in flight and refuses new ones, for a program
    // that is closing ("The transfer was cancelled.").
    void cancel_transfers() const;

private:
    struct Impl;
    explicit HttpClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// A plain unauthenticated GET of a public URL.
Result<HttpResponse> http_get(const HttpClient& client, std::string_view url);

// The most bytes kept of an error answer's body: enough for any message,
// and the rest of a hostile answer is not read.
inline constexpr std::size_t error_body_limit = 64 * 1024;

// "404 Not Found"; a code without a standard phrase gives
// "599 <unknown status code>".
std::string status_text(long code);

// The standard reason phrase, or nothing.
std::optional<std::string_view> reason_phrase(long code);

} // namespace orbisle
