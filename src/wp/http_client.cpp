#include "wp/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace orbisle {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using MimeForm = std::unique_ptr<curl_mime, MimeDeleter>;

Done global_init()
{
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        return fail(curl_easy_strerror(code));
    return {};
}

} // namespace

struct HttpClient::Impl {
    std::string user_agent;
    HttpClientOptions options;
    // One mutex per kind of shared data, as libcurl asks for. Declared before
    // the share handle, whose clean-up still takes them.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    ShareHandle share;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Impl*>(self)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Impl*>(self)->locks.at(static_cast<std::size_t>(data)).unlock();
    }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HttpClient::~HttpClient() = default;

const std::string& HttpClient::user_agent() const
{
    return m_impl->user_agent;
}

const HttpClientOptions& HttpClient::options() const
{
    return m_impl->options;
}

Result<std::unique_ptr<HttpClient>> HttpClient::create(std::string user_agent, HttpClientOptions options)
{
    TRY(global_init());
    auto impl = std::make_unique<Impl>();
    impl->user_agent = std::move(user_agent);
    impl->options = options;
    impl->share.reset(curl_share_init());
    if (!impl->share)
        return fail("Could not create the HTTP connection pool");
    CURLSH* share = impl->share.get();
    for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (const CURLSHcode code = curl_share_setopt(share, CURLSHOPT_SHARE, data); code != CURLSHE_OK)
            return fail(curl_share_strerror(code));
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, impl.get());
    return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

namespace {

struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse response;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.request->body_sink) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299)
            return transfer.request->body_sink(std::string_view(data, length)) ? length : 0;
    }
    transfer.response.body.append(data, length);
    return length;
}

// Feeds a file part from the request's own bytes; curl_mime_data would copy
// the whole file once more.
struct PartReader {
    const std::string* content = nullptr;
    std::size_t offset = 0;

    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self)
    {
        auto& reader = *static_cast<PartReader*>(self);
        const std::size_t length = std::min(size * count, reader.content->size() - reader.offset);
        std::memcpy(buffer, reader.content->data() + reader.offset, length);
        reader.offset += length;
        return length;
    }

    static int seek(void* self, curl_off_t offset, int origin)
    {
        auto& reader = *static_cast<PartReader*>(self);
        if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > reader.content->size())
            return CURL_SEEKFUNC_FAIL;
        reader.offset = static_cast<std::size_t>(offset);
        return CURL_SEEKFUNC_OK;
    }
};

} // namespace

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const
{
    // Everything the handle points to is declared first so that it outlives
    // the handle's clean-up.
    char error_text[CURL_ERROR_SIZE] = {};
    HeaderList headers;
    MimeForm form;
    PartReader part_reader;
    Transfer transfer{nullptr, &request, {}};
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return fail("Could not create an HTTP request");
    CURL* h = easy.get();
    transfer.handle = h;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_SHARE, m_impl->share.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_impl->user_agent.c_str());
    // Only web schemes, also after redirects: a hostile answer must not make
    // libcurl read file:// or talk to other protocols.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // Credentials stay with the host they were meant for.
    curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_impl->options.connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_impl->options.low_speed_limit_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_impl->options.low_speed_time_seconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

    if (request.credentials) {
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.credentials->username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.credentials->password.c_str());
    }

    if (request.file) {
        form.reset(curl_mime_init(h));
        curl_mimepart* part = curl_mime_addpart(form.get());
        const FilePart& file = *request.file;
        curl_mime_name(part, file.name.c_str());
        curl_mime_filename(part, file.file_name.c_str());
        curl_mime_type(part, file.content_type.c_str());
        part_reader.content = &file.content;
        curl_mime_data_cb(part, static_cast<curl_off_t>(file.content.size()), &PartReader::read, &PartReader::seek,
                          nullptr, &part_reader);
        curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    } else if (request.body || request.method == "POST" || request.method == "PATCH") {
        // libcurl reads the body from the request itself, which outlives the transfer.
        const char* data = request.body ? request.body->data() : "";
        const std::size_t size = request.body ? request.body->size() : 0;
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
        if (request.body && !request.content_type.empty()) {
            const std::string header = "Content-Type: " + request.content_type;
            headers.reset(curl_slist_append(nullptr, header.c_str()));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        }
    }
    if (request.method != "GET" && request.method != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        return fail(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

Result<HttpResponse> http_get(const HttpClient& client, std::string_view url)
{
    HttpRequest request;
    request.url = std::string(url);
    return client.send(request);
}

std::optional<std::string_view> reason_phrase(long code)
{
    switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
    }
}

std::string status_text(long code)
{
    const auto phrase = reason_phrase(code);
    return std::to_string(code) + " " + (phrase ? std::string(*phrase) : std::string("<unknown status code>"));
}

} // namespace orbisle
