#pragma once

// The client of the Orbisle plugin's REST API under /wp-json/orbisle/v1.
// It keeps no state: every operation builds its URL from the stored site URL,
// sends one request through the shared HTTP client and turns the answer into
// a record or a message text.

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/records.hpp"
#include "core/vocabulary.hpp"
#include "wp/http_client.hpp"
#include "wp/request_gate.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisle {

struct PluginStatus {
    std::string site_name;
    std::string site_url;
    std::optional<std::string> site_icon_url;
    std::string plugin_version;
    std::string wordpress_version;
    std::uint64_t max_upload_size = 0;
    bool supports_replace = false;
    bool supports_delete = false;
    std::optional<bool> supports_permanent_delete;
};

struct RemoteMediaItem {
    std::int64_t id = 0;
    RemoteStatus status = RemoteStatus::active;
    std::string filename;
    std::string mime_type;
    std::string relative_path;
    std::optional<std::uint64_t> filesize;
    std::optional<std::string> hash;
    std::string modified_at;
    std::string alt_text;
    std::string caption;
    std::string description;
    std::optional<std::string> thumbnail_url;
    std::string url;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;

    bool operator==(const RemoteMediaItem&) const = default;
};

struct MediaListPagination {
    std::uint32_t page = 0;
    std::uint32_t per_page = 0;
    std::uint32_t total = 0;
    std::uint32_t total_pages = 0;
};

// An entry of a listing that is not a valid attachment record.
struct RejectedMediaItem {
    std::size_t index = 0;            // its place in the page's items
    std::optional<std::int64_t> id;   // when its `id` could be read
    std::string message;              // why it was rejected
};

struct MediaListResponse {
    std::vector<RemoteMediaItem> items;
    MediaListPagination pagination;
    // Filled only by media_list_page_from_json; the strict decoding fails
    // on the first bad entry instead.
    std::vector<RejectedMediaItem> rejected;
};

struct PermanentDeleteResponse {
    bool deleted = false;
};

// The most bytes of a JSON answer that are read: a page of 100 attachments
// with long descriptions stays far below it.
inline constexpr std::uint64_t json_answer_limit = 8ull * 1024 * 1024;

// The most bytes a file download accepts: the size the site reported plus a
// margin (a quarter and 1 MB), or a generous ceiling when none was reported.
inline constexpr std::uint64_t unreported_file_limit = 16ull * 1024 * 1024 * 1024;
BodyLimit download_size_limit(std::optional<std::uint64_t> reported_size);

// After page `page` of a listing came back with `items` attachments: whether
// another page follows. The site's `total_pages` is believed up to
// ceil(total / per_page) (at least one page), counted in the site's own
// `per_page` when it serves fewer than asked; an empty page ends the list.
// More pages than `max_listing_pages` fail ("WordPress reports more than ...")
// rather than end quietly, so nothing unlisted is taken for deleted.
inline constexpr std::uint32_t max_listing_pages = 100000;
Result<bool> another_media_page(std::uint32_t page, std::uint32_t per_page, std::size_t items,
                                const MediaListPagination& pagination);

// A listing page's body as list_media_page reads it: entries that are not
// valid attachment records set aside, a page holding more than `per_page`
// entries refused.
Result<MediaListResponse> decode_media_page(std::string_view body, std::uint32_t per_page);

// A plain GET of a file's public URL, its 2xx body handed to `sink` chunk by
// chunk, refused at peers `check` refuses (FetchRule::check) and cut at
// download_size_limit(reported_size). Any status is a response (its body is
// kept only when not 2xx).
Result<HttpResponse> fetch_public_file(const HttpClient& http, std::string_view url, PeerCheck check,
                                       std::optional<std::uint64_t> reported_size,
                                       std::function<bool(std::string_view)> sink);

// Strict decoding of one JSON value; the failure text names the field.
Result<PluginStatus> plugin_status_from_json(const Json& json);
Result<RemoteMediaItem> remote_media_item_from_json(const Json& json);
Result<MediaListResponse> media_list_response_from_json(const Json& json);
// The same, except that entries that are not valid attachment records are
// set aside in `rejected` (one bad attachment must not hide the others).
Result<MediaListResponse> media_list_page_from_json(const Json& json);
Result<PermanentDeleteResponse> permanent_delete_response_from_json(const Json& json);

// Decodes a whole answer body as the record T (in time linear in its size):
// not JSON, trailing content, a missing required field or a wrong type fail with
// "error decoding response body: {detail}".
template <typename T>
Result<T> decode_body(std::string_view body);

// The stored site URL without its trailing slashes, then the API base and
// `path`.
std::string api_url(std::string_view site_url, std::string_view path);

// Trimmed (Unicode white space); above 500 bytes cut at a character boundary
// at or before byte 500 and followed by "...".
std::string summarize_body(std::string_view text);

// A status outside 2xx fails with "WordPress returned HTTP {status}: {body}".
Result<HttpResponse> check_response(HttpResponse response);

// The multipart "file" part of an upload or a replacement: the whole file,
// read while it is sent, its final path component as file name
// ("upload.bin" when there is none or it is not valid UTF-8), the content
// type guessed from the extension. A file that cannot be opened fails the
// request with the operating system's description before anything is sent.
FilePart build_file_form(const std::filesystem::path& local_path);

// The JSON body of a metadata update: exactly alt_text, caption and
// description, in this order.
std::string metadata_body(const MetadataInput& metadata);

class PluginClient {
public:
    // Every connection a call makes, to the site and after any redirect,
    // must pass the site's FetchRule, found with `resolve` once per client
    // and site.
    explicit PluginClient(const HttpClient& http, Resolver resolve = resolve_with_system)
        : m_http(http), m_resolve(std::move(resolve))
    {
    }
    // The same, with every request of a site passing that site's gate and
    // its answer told to the gate (the commands' client: Context::plugin).
    PluginClient(const HttpClient& http, RequestGates& gates, Resolver resolve = resolve_with_system)
        : m_http(http), m_gates(&gates), m_resolve(std::move(resolve))
    {
    }

    // The only unauthenticated call.
    Result<PluginStatus> get_status(std::string_view site_url) const;
    // A page holding more than `per_page` entries fails; entries that are
    // not valid attachment records come back in `rejected`.
    Result<MediaListResponse> list_media_page(std::string_view site_url, std::string_view username,
                                              std::string_view password, std::uint32_t page,
                                              std::uint32_t per_page, RemoteStatus status) const;
    // The same page's body, not yet decoded (decode_media_page), for a
    // caller that recognises a page it has already taken in.
    Result<std::string> fetch_media_page(std::string_view site_url, std::string_view username,
                                         std::string_view password, std::uint32_t page, std::uint32_t per_page,
                                         RemoteStatus status) const;
    Result<RemoteMediaItem> upload_file(std::string_view site_url, std::string_view username,
                                        std::string_view password, const std::filesystem::path& local_path) const;
    Result<RemoteMediaItem> replace_file(std::string_view site_url, std::string_view username,
                                         std::string_view password, std::int64_t attachment_id,
                                         const std::filesystem::path& local_path) const;
    // The raw body bytes of the attachment's file (possibly empty), at most
    // download_size_limit(reported_size).
    Result<std::string> download_file(std::string_view site_url, std::string_view username,
                                      std::string_view password, std::int64_t attachment_id,
                                      std::optional<std::uint64_t> reported_size = std::nullopt) const;
    // The same download handed to `sink` chunk by chunk instead of held in
    // memory, for big files. A sink that returns false aborts the transfer
    // (the failure is then libcurl's write error; a sink keeps its own reason).
    Done download_file_to(std::string_view site_url, std::string_view username, std::string_view password,
                          std::int64_t attachment_id, std::function<bool(std::string_view)> sink,
                          std::optional<std::uint64_t> reported_size = std::nullopt) const;
    Result<RemoteMediaItem> update_attachment_metadata(std::string_view site_url, std::string_view username,
                                                       std::string_view password, std::int64_t attachment_id,
                                                       const MetadataInput& metadata) const;
    Result<RemoteMediaItem> trash_attachment(std::string_view site_url, std::string_view username,
                                             std::string_view password, std::int64_t attachment_id) const;
    Result<RemoteMediaItem> restore_attachment(std::string_view site_url, std::string_view username,
                                               std::string_view password, std::int64_t attachment_id) const;
    Result<PermanentDeleteResponse> delete_attachment_permanently(std::string_view site_url,
                                                                  std::string_view username,
                                                                  std::string_view password,
                                                                  std::int64_t attachment_id) const;

private:
    Result<HttpResponse> send(std::string_view site_url, HttpRequest request) const;
    PeerCheck site_check(std::string_view url) const;

    const HttpClient& m_http;
    RequestGates* m_gates = nullptr;
    Resolver m_resolve;
    // The rule of the last site called, by its host.
    mutable std::mutex m_rule_mutex;
    mutable std::optional<std::pair<std::string, FetchRule>> m_rule;
};

} // namespace orbisle
