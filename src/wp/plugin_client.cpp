/*
 * Talks to a site's media API: builds request URLs, sends requests and decodes the JSON answers
 * into records. Each PluginClient operation makes its URL with api_url and passes the request to
 * send, which applies the site's gate if there is one, the peer check, a size limit and the status
 * check. Operations that return records then go through decode_body or decode_media_page, while
 * downloads give back raw bytes or feed a sink. The calls share the gates and one cached fetch
 * rule, the latter guarded by a mutex. fetch_public_file stands apart and uses neither send nor
 * credentials.
 */
#include "wp/plugin_client.hpp"

#include "core/text.hpp"
#include "files/mime.hpp"
#include "wp/answer_json.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

namespace orbisle {

namespace {

constexpr std::string_view api_base = "/wp-json/orbisle/v1";
// Counted in bytes before the "..." is added, so a shortened summary is at most 503 bytes long.
constexpr std::size_t summary_limit = 500;

// A path whose type is not recognised is sent as generic binary data instead of failing the
// upload.
std::string content_type_for(const std::filesystem::path& path)
{
    return mime_type_for_path(path).value_or("application/octet-stream");
}

} // namespace

// Fields are read one after another and the first one that cannot be read ends the decoding, so a
// caller never gets a half-filled status.
Result<PluginStatus> plugin_status_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    PluginStatus s;
    s.site_name = TRY(r.text("site_name"));
    s.site_url = TRY(r.text("site_url"));
    s.site_icon_url = TRY(r.optional_text("site_icon_url"));
    s.plugin_version = TRY(r.text("plugin_version"));
    s.wordpress_version = TRY(r.text("wordpress_version"));
    s.max_upload_size = TRY(r.u64("max_upload_size"));
    s.supports_replace = TRY(r.boolean("supports_replace"));
    s.supports_delete = TRY(r.boolean("supports_delete"));
    // Kept as an optional, so a site that does not report this stays distinct from one that
    // answers false.
    s.supports_permanent_delete = TRY(r.optional_boolean("supports_permanent_delete"));
    return s;
}

// Decodes one attachment, both for single-record answers and for each entry of a listing. The
// sizes, hash, thumbnail and dimensions may be absent; every other field is required, even when
// its text is empty.
Result<RemoteMediaItem> remote_media_item_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    RemoteMediaItem m;
    m.id = TRY(r.i64("id"));
    // Only "trash" is the WordPress trash; any other state ("inherit" after
    // a restore, for one) is an attachment in the library.
    m.status = from_text<RemoteStatus>(TRY(r.text("status"))) == RemoteStatus::trash ? RemoteStatus::trash
                                                                                      : RemoteStatus::active;
    m.filename = TRY(r.text("filename"));
    m.mime_type = TRY(r.text("mime_type"));
    m.relative_path = TRY(r.text("relative_path"));
    m.filesize = TRY(r.optional_u64("filesize"));
    m.hash = TRY(r.optional_text("hash"));
    m.modified_at = TRY(r.text("modified_at"));
    m.alt_text = TRY(r.text("alt_text"));
    m.caption = TRY(r.text("caption"));
    m.description = TRY(r.text("description"));
    m.thumbnail_url = TRY(r.optional_text("thumbnail_url"));
    m.url = TRY(r.text("url"));
    m.width = TRY(r.optional_u32("width"));
    m.height = TRY(r.optional_u32("height"));
    return m;
}

namespace {

// Shared by the strict and the tolerant listing decoders. The flag affects bad entries only: a
// missing items array or a bad pagination object fails the whole page in both modes.
Result<MediaListResponse> media_list_from_json(const Json& json, bool set_aside_bad_items)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    MediaListResponse list;
    const Json* items = TRY(r.array("items"));
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Json& entry = (*items)[i];
        auto item = remote_media_item_from_json(entry);
        if (!item) {
            // The position is put in front because the inner message does not say which entry
            // failed. A non-object in third place gives "items[2]: expected an object".
            std::string message = "items[" + std::to_string(i) + "]: " + item.error().message;
            if (!set_aside_bad_items)
                return fail(std::move(message));
            // The failed decoding leaves no record to take the id from, so it is read again from
            // the raw entry. It stays empty when the entry is not an object or the id itself is
            // unreadable. The index counts all entries, bad ones included, and so can differ from
            // a position in list.items.
            RejectedMediaItem rejected{.index = i, .id = std::nullopt, .message = std::move(message)};
            if (entry.is_object())
                if (auto id = JsonReader(entry).i64("id"))
                    rejected.id = *id;
            list.rejected.push_back(std::move(rejected));
            continue;
        }
        list.items.push_back(std::move(*item));
    }
    const Json* pagination = TRY(r.object("pagination"));
    JsonReader p(*pagination);
    // Adds the name of the enclosing object to a failure, since the reader p knows only the fields
    // inside it.
    auto in_pagination = [](Result<std::uint32_t> value) -> Result<std::uint32_t> {
        if (!value)
            return fail("pagination: " + value.error().message);
        return value;
    };
    list.pagination.page = TRY(in_pagination(p.u32("page")));
    list.pagination.per_page = TRY(in_pagination(p.u32("per_page")));
    list.pagination.total = TRY(in_pagination(p.u32("total")));
    list.pagination.total_pages = TRY(in_pagination(p.u32("total_pages")));
    return list;
}

} // namespace

Result<MediaListResponse> media_list_response_from_json(const Json& json)
{
    return media_list_from_json(json, false);
}

Result<MediaListResponse> media_list_page_from_json(const Json& json)
{
    return media_list_from_json(json, true);
}

// An answer of deleted = false decodes successfully. A success here means the answer was readable,
// so the caller still has to look at the flag.
Result<PermanentDeleteResponse> permanent_delete_response_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    return PermanentDeleteResponse{TRY(r.boolean("deleted"))};
}

namespace {

// These overloads let decode_body pick a decoder by type. The pointer parameter is only a tag: it
// is passed as null and never read.
Result<PluginStatus> from_json(const Json& json, PluginStatus*) { return plugin_status_from_json(json); }
Result<RemoteMediaItem> from_json(const Json& json, RemoteMediaItem*) { return remote_media_item_from_json(json); }
Result<MediaListResponse> from_json(const Json& json, MediaListResponse*) { return media_list_response_from_json(json); }
Result<PermanentDeleteResponse> from_json(const Json& json, PermanentDeleteResponse*)
{
    return permanent_delete_response_from_json(json);
}

} // namespace

namespace {

// Parses the body, then runs the given decoder, and puts the same prefix on failures of either
// step. The decoder is a parameter because a listing has two of them for one result type, which a
// choice by type alone could not tell apart.
template <typename T>
Result<T> decode_body_with(std::string_view body, Result<T> (*decode)(const Json&))
{
    auto fail_decoding = [](const std::string& detail) {
        return fail("error decoding response body: " + detail);
    };
    auto json = parse_json_linear(body);
    if (!json)
        return fail_decoding(json.error().message);
    auto record = decode(*json);
    if (!record)
        return fail_decoding(record.error().message);
    return record;
}

} // namespace

// For MediaListResponse this picks the strict decoder, where one bad entry fails the page. Listing
// pages that should survive bad entries go through decode_media_page.
template <typename T>
Result<T> decode_body(std::string_view body)
{
    return decode_body_with<T>(body, [](const Json& json) { return from_json(json, static_cast<T*>(nullptr)); });
}

// The template body is visible only in this source file, so other files can link only against the
// types instantiated here. A new record type needs a from_json overload above and a line in this
// list.
template Result<PluginStatus> decode_body<PluginStatus>(std::string_view);
template Result<RemoteMediaItem> decode_body<RemoteMediaItem>(std::string_view);
template Result<MediaListResponse> decode_body<MediaListResponse>(std::string_view);
template Result<PermanentDeleteResponse> decode_body<PermanentDeleteResponse>(std::string_view);

// The path must bring its own leading slash, and nothing is escaped here. A site URL ending in
// "/blog//" with the path "/status" ends up as "/blog/wp-json/orbisle/v1/status".
std::string api_url(std::string_view site_url, std::string_view path)
{
    while (!site_url.empty() && site_url.back() == '/')
        site_url.remove_suffix(1);
    std::string url(site_url);
    url += api_base;
    url += path;
    return url;
}

std::string summarize_body(std::string_view text)
{
    const std::string_view trimmed = trim_unicode_whitespace(text);
    if (trimmed.size() <= summary_limit)
        return std::string(trimmed);
    // The text is longer than the limit here, so trimmed[cut] is a valid index. If a two-byte
    // character occupies bytes 499 and 500, byte 500 is a continuation byte, cut drops to 499 and
    // the whole character is left out.
    std::size_t cut = summary_limit;
    // Step back over UTF-8 continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xc0) == 0x80)
        --cut;
    return std::string(trimmed.substr(0, cut)) + "...";
}

// Redirect statuses that reach this point count as failures too. The body goes into the message
// shortened, so a long HTML error page does not flood it.
Result<HttpResponse> check_response(HttpResponse response)
{
    if (response.status >= 200 && response.status <= 299)
        return response;
    return fail("WordPress returned HTTP " + status_text(response.status) + ": " + summarize_body(response.body));
}

FilePart build_file_form(const std::filesystem::path& local_path)
{
    FilePart part;
    part.name = "file";
    part.path = local_path;
    const std::string name = local_path.filename().string();
    part.file_name = !name.empty() && is_valid_utf8(name) ? name : "upload.bin";
    // Guessed from the local path and not from part.file_name, so falling back to "upload.bin"
    // does not change the type.
    part.content_type = content_type_for(local_path);
    return part;
}

// All three keys are written on every call, whatever their values, so a caller that means to
// change one field must still fill in the others.
std::string metadata_body(const MetadataInput& metadata)
{
    Json body = Json::object();
    body["alt_text"] = metadata.alt_text;
    body["caption"] = metadata.caption;
    body["description"] = metadata.description;
    // Compact output with non-ASCII text left as UTF-8. The replace handler swaps invalid UTF-8
    // for the replacement character; the default handler would throw an exception.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The margin leaves room for a file that differs somewhat from its reported size. A report of
// 4,000,000 bytes gets a margin of 1,000,000 + 1,048,576 and so a limit of 6,048,576; a report of
// 0 still allows 1,048,576 bytes.
BodyLimit download_size_limit(std::optional<std::uint64_t> reported_size)
{
    // The message spells out the size, so it has to be changed together with
    // unreported_file_limit.
    if (!reported_size)
        return {unreported_file_limit, "The file is larger than 16 GB; the download was stopped."};
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t margin = *reported_size / 4 + 1024 * 1024;
    // Compares before adding, so a huge reported size gives the largest possible limit instead of
    // wrapping round to a tiny one. The margin is little more than a quarter of the range, so max
    // - margin cannot wrap either.
    const std::uint64_t limit = *reported_size > max - margin ? max : *reported_size + margin;
    return {limit, "The file is larger than the " + std::to_string(*reported_size) +
                       " bytes WordPress reported; the download was stopped."};
}

// Pages count from 1. With 100 asked for, 50 served and a total of 120, the size is 50 and the
// total allows 3 pages, so page 2 has a successor and page 3 has none.
Result<bool> another_media_page(std::uint32_t page, std::uint32_t per_page, std::size_t items,
                                const MediaListPagination& pagination)
{
    // This comes before any look at the totals, so a site that keeps promising pages but sends
    // none cannot keep the caller looping. The count is the caller's: if it leaves out rejected
    // entries, a page made up only of those ends the list.
    if (items == 0)
        return false;
    // A site may serve fewer entries a page than asked for (a cap of its
    // own); its pages are then counted in the size it serves.
    std::uint64_t size = per_page;
    if (pagination.per_page > 0 && pagination.per_page < size)
        size = pagination.per_page;
    // The smaller of the two page counts wins. A site claiming 4,000,000 pages for a total of 250
    // at 100 a page is taken to have 3. The sum is done in 64 bits because total may be close to
    // the 32-bit maximum, and a size of 0 skips the division.
    std::uint64_t pages = std::max<std::uint64_t>(1, pagination.total_pages);
    if (size > 0)
        pages = std::min<std::uint64_t>(pages, (std::uint64_t{pagination.total} + size - 1) / size);
    // Tested after the reduction above, so an inflated total_pages alone does not fail a listing
    // whose total is small.
    if (pages > max_listing_pages)
        return fail("WordPress reports more than " + std::to_string(max_listing_pages) +
                    " pages of media; the list was not read.");
    return page < pages;
}

Result<MediaListResponse> decode_media_page(std::string_view body, std::uint32_t per_page)
{
    auto list = TRY(decode_body_with<MediaListResponse>(body, media_list_page_from_json));
    // Rejected entries count as well, since they were sent too: 98 good and 3 bad ones exceed a
    // page of 100. A page with fewer entries than asked for is accepted.
    const std::size_t entries = list.items.size() + list.rejected.size();
    if (entries > per_page)
        return fail("WordPress sent " + std::to_string(entries) + " attachments on a page of " +
                    std::to_string(per_page) + ".");
    return list;
}

// Bypasses PluginClient::send, so no gate is consulted or informed and no status is turned into a
// failure. The caller supplies the peer check and must look at the status itself.
Result<HttpResponse> fetch_public_file(const HttpClient& http, std::string_view url, PeerCheck check,
                                       std::optional<std::uint64_t> reported_size,
                                       std::function<bool(std::string_view)> sink)
{
    HttpRequest request;
    request.url = std::string(url);
    request.body_sink = std::move(sink);
    request.body_limit = download_size_limit(reported_size);
    request.peer_check = std::move(check);
    return http.send(request);
}

// Keeps the rule of one host at a time: repeated calls to a site reuse it, while switching between
// two sites rebuilds it on each switch. The lock is held while a rule is built, so concurrent
// calls wait for it and then share the result. A URL without a readable host is stored under the
// empty string.
PeerCheck PluginClient::site_check(std::string_view url) const
{
    const std::string host = url_host(url).value_or("");
    std::lock_guard lock(m_rule_mutex);
    if (!m_rule || m_rule->first != host)
        m_rule.emplace(host, FetchRule::for_site(url, m_resolve));
    return m_rule->second.check();
}

// The path of every PluginClient request. The gate is asked first, so a paused site costs no rule
// lookup and no connection. A peer check or size limit already set on the request is kept;
// defaults fill in only what is absent.
Result<HttpResponse> PluginClient::send(std::string_view site_url, HttpRequest request) const
{
    // A site that asked for a pause gets none of our requests before it ends.
    if (m_gates)
        TRY(m_gates->pass(site_url));
    // A site's answer may redirect anywhere; with credentials or not, it
    // reaches no address of this computer or network the site is not on.
    if (!request.peer_check)
        request.peer_check = site_check(request.url);
    // Answers read into memory are JSON records; files come through a sink
    // with their own limit.
    if (!request.body_sink && !request.body_limit)
        request.body_limit =
            BodyLimit{json_answer_limit, "WordPress sent an answer larger than 8 MB; it was not read."};
    // A failure to get any answer leaves here, so the gate hears only of requests that produced a
    // response.
    HttpResponse response = TRY(m_http.send(request));
    if (!m_gates)
        return check_response(std::move(response));
    // Copied out now because the response is moved into check_response below, while the status is
    // needed again after that.
    const long status = response.status;
    // Must come before the second pass call, which asks whether this very answer closed the gate.
    // A 429 or 503 that leaves the gate open keeps its ordinary error kind.
    m_gates->answered(site_url, status, response.retry_after);
    auto checked = check_response(std::move(response));
    // The refusal that closed the gate carries its marker too.
    if (!checked && (status == 429 || status == 503) && !m_gates->pass(site_url))
        checked.error().kind = ErrorKind::RateLimited;
    return checked;
}

namespace {

// Copies the name and password into the request, which therefore does not depend on the caller's
// views staying alive.
HttpRequest authenticated(std::string method, std::string url, std::string_view username, std::string_view password)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.credentials = BasicCredentials{std::string(username), std::string(password)};
    return request;
}

// Attachment 42 with "/replace" gives "/media/42/replace"; without a suffix it gives "/media/42",
// the address used for metadata updates and trashing.
std::string media_path(std::int64_t attachment_id, std::string_view suffix = {})
{
    return "/media/" + std::to_string(attachment_id) + std::string(suffix);
}

} // namespace

// The site URL is passed along with the request because the gate goes by it, whereas the peer
// check is derived from the full request URL.
Result<PluginStatus> PluginClient::get_status(std::string_view site_url) const
{
    HttpRequest request;
    request.url = api_url(site_url, "/status");
    const HttpResponse response = TRY(send(site_url, std::move(request)));
    return decode_body<PluginStatus>(response.body);
}

// Fetching and decoding are separate steps so that a caller can also run them itself, with
// fetch_media_page followed by decode_media_page, and get the same result.
Result<MediaListResponse> PluginClient::list_media_page(std::string_view site_url, std::string_view username,
                                                        std::string_view password, std::uint32_t page,
                                                        std::uint32_t per_page, RemoteStatus status) const
{
    const std::string body = TRY(fetch_media_page(site_url, username, password, page, per_page, status));
    return decode_media_page(body, per_page);
}

Result<std::string> PluginClient::fetch_media_page(std::string_view site_url, std::string_view username,
                                                   std::string_view password, std::uint32_t page,
                                                   std::uint32_t per_page, RemoteStatus status) const
{
    const std::string path = "/media?page=" + std::to_string(page) + "&per_page=" + std::to_string(per_page) +
                             "&status=" + std::string(to_text(status));
    HttpResponse response = TRY(send(site_url, authenticated("GET", api_url(site_url, path), username, password)));
    // The explicit move is needed because body is a member of a local object and would otherwise
    // be copied.
    return std::move(response.body);
}

Result<RemoteMediaItem> PluginClient::upload_file(std::string_view site_url, std::string_view username,
                                                  std::string_view password,
                                                  const std::filesystem::path& local_path) const
{
    HttpRequest request = authenticated("POST", api_url(site_url, "/media"), username, password);
    request.file = build_file_form(local_path);
    const HttpResponse response = TRY(send(site_url, std::move(request)));
    return decode_body<RemoteMediaItem>(response.body);
}

// Differs from upload_file only in its route, which names an existing attachment. The answer is
// again the full record, so the caller can take over the new values from it.
Result<RemoteMediaItem> PluginClient::replace_file(std::string_view site_url, std::string_view username,
                                                   std::string_view password, std::int64_t attachment_id,
                                                   const std::filesystem::path& local_path) const
{
    HttpRequest request =
        authenticated("POST", api_url(site_url, media_path(attachment_id, "/replace")), username, password);
    request.file = build_file_form(local_path);
    const HttpResponse response = TRY(send(site_url, std::move(request)));
    return decode_body<RemoteMediaItem>(response.body);
}

Result<std::string> PluginClient::download_file(std::string_view site_url, std::string_view username,
                                                std::string_view password, std::int64_t attachment_id,
                                                std::optional<std::uint64_t> reported_size) const
{
    HttpRequest request = authenticated("GET", api_url(site_url, media_path(attachment_id, "/file")), username, password);
    // Without a limit of its own, this request would get the JSON answer limit from send, and a
    // file above 8 MB would fail.
    request.body_limit = download_size_limit(reported_size);
    HttpResponse response = TRY(send(site_url, std::move(request)));
    return std::move(response.body);
}

Done PluginClient::download_file_to(std::string_view site_url, std::string_view username, std::string_view password,
                                    std::int64_t attachment_id, std::function<bool(std::string_view)> sink,
                                    std::optional<std::uint64_t> reported_size) const
{
    HttpRequest request = authenticated("GET", api_url(site_url, media_path(attachment_id, "/file")), username, password);
    request.body_sink = std::move(sink);
    // Having a sink already turns off the JSON limit in send, so this line is what bounds the
    // transfer.
    request.body_limit = download_size_limit(reported_size);
    // The body has gone to the sink, so only success or failure is of interest. On a failure the
    // sink may already have received part of the file, and the caller has to discard it.
    TRY(send(site_url, std::move(request)));
    return {};
}

Result<RemoteMediaItem> PluginClient::update_attachment_metadata(std::string_view site_url, std::string_view username,
                                                                 std::string_view password,
                                                                 std::int64_t attachment_id,
                                                                 const MetadataInput& metadata) const
{
    HttpRequest request = authenticated("PATCH", api_url(site_url, media_path(attachment_id)), username, password);
    request.body = metadata_body(metadata);
    request.content_type = "application/json";
    const HttpResponse response = TRY(send(site_url, std::move(request)));
    return decode_body<RemoteMediaItem>(response.body);
}

// A DELETE on the attachment's own address stands for trashing, and the answer must be a full
// attachment record. Permanent deletion is a POST to a separate route that answers with just a
// flag.
Result<RemoteMediaItem> PluginClient::trash_attachment(std::string_view site_url, std::string_view username,
                                                       std::string_view password, std::int64_t attachment_id) const
{
    const HttpResponse response =
        TRY(send(site_url, authenticated("DELETE", api_url(site_url, media_path(attachment_id)), username, password)));
    return decode_body<RemoteMediaItem>(response.body);
}

Result<RemoteMediaItem> PluginClient::restore_attachment(std::string_view site_url, std::string_view username,
                                                         std::string_view password, std::int64_t attachment_id) const
{
    const HttpResponse response = TRY(send(
        site_url, authenticated("POST", api_url(site_url, media_path(attachment_id, "/restore")), username, password)));
    return decode_body<RemoteMediaItem>(response.body);
}

Result<PermanentDeleteResponse> PluginClient::delete_attachment_permanently(std::string_view site_url,
                                                                            std::string_view username,
                                                                            std::string_view password,
                                                                            std::int64_t attachment_id) const
{
    const HttpResponse response = TRY(send(
        site_url, authenticated("POST", api_url(site_url, media_path(attachment_id, "/permanent-delete")), username, password)));
    return decode_body<PermanentDeleteResponse>(response.body);
}

} // namespace orbisle
