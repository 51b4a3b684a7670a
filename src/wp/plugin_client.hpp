#pragma once

// The client of the Orbisle plugin's REST API under /wp-json/orbisle/v1.
// It keeps no state: every operation builds its URL from the stored site URL,
// sends one request through the shared HTTP client and turns the answer into
// a record or a message text.

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/records.hpp"
#include "wp/http_client.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
    std::string status;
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

struct MediaListResponse {
    std::vector<RemoteMediaItem> items;
    MediaListPagination pagination;
};

struct PermanentDeleteResponse {
    bool deleted = false;
};

// Strict decoding of one JSON value; the failure text names the field.
Result<PluginStatus> plugin_status_from_json(const Json& json);
Result<RemoteMediaItem> remote_media_item_from_json(const Json& json);
Result<MediaListResponse> media_list_response_from_json(const Json& json);
Result<PermanentDeleteResponse> permanent_delete_response_from_json(const Json& json);

// Decodes a whole answer body as the record T: not JSON, trailing content, a
// missing required field or a wrong type fail with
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
// its final path component as file name ("upload.bin" when there is none or
// it is not valid UTF-8), the content type guessed from the extension. A file
// that cannot be read fails with the operating system's description.
Result<FilePart> build_file_form(const std::filesystem::path& local_path);

// The JSON body of a metadata update: exactly alt_text, caption and
// description, in this order.
std::string metadata_body(const MetadataInput& metadata);

class PluginClient {
public:
    explicit PluginClient(const HttpClient& http) : m_http(http) {}

    // The only unauthenticated call.
    Result<PluginStatus> get_status(std::string_view site_url) const;
    Result<MediaListResponse> list_media_page(std::string_view site_url, std::string_view username,
                                              std::string_view password, std::uint32_t page,
                                              std::uint32_t per_page, std::string_view status) const;
    Result<RemoteMediaItem> upload_file(std::string_view site_url, std::string_view username,
                                        std::string_view password, const std::filesystem::path& local_path) const;
    Result<RemoteMediaItem> replace_file(std::string_view site_url, std::string_view username,
                                         std::string_view password, std::int64_t attachment_id,
                                         const std::filesystem::path& local_path) const;
    // The raw body bytes of the attachment's file (possibly empty).
    Result<std::string> download_file(std::string_view site_url, std::string_view username,
                                      std::string_view password, std::int64_t attachment_id) const;
    // The same download handed to `sink` chunk by chunk instead of held in
    // memory, for big files. A sink that returns false aborts the transfer
    // (the failure is then libcurl's write error; a sink keeps its own reason).
    Done download_file_to(std::string_view site_url, std::string_view username, std::string_view password,
                          std::int64_t attachment_id, std::function<bool(std::string_view)> sink) const;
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
    Result<HttpResponse> send(HttpRequest request) const;
    const HttpClient& m_http;
};

} // namespace orbisle
