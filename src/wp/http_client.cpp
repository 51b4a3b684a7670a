/*
 * Sends HTTP requests through libcurl, with a new easy handle per call on top of a shared pool
 * that create sets up with its locks. send keeps a Transfer on its stack and hands its address to
 * the callbacks, which collect the body, enforce size limits, check peer addresses and watch for
 * cancellation. A callback can stop libcurl only through its return value, so a reason worth
 * reporting goes into Transfer::failure, which send prefers to libcurl's own text. The cancelled
 * flag in Impl links cancel_transfers to requests running on other threads.
 */
#include "wp/http_client.hpp"

#include <curl/curl.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

namespace orbisle {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareDeleter {
    void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
// Frees the whole chain, so the pointer held must be the head of the list.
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
    // A function-local static is initialised once even when threads race here, and the kept code
    // makes every later call report the same result.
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
    // Atomic because cancel_transfers may set it while on_progress reads it on the thread of a
    // running transfer. Nothing here sets it back to false.
    std::atomic<bool> cancelled{false};

    // The access mode is ignored: shared and exclusive requests both take the plain mutex, which
    // is stricter than libcurl needs but correct for either.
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
// Defaulted here rather than in the header because deleting the unique_ptr's target needs the
// complete Impl type.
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
    // The callbacks must be in place before the first easy handle uses the share, because from
    // then on libcurl locks through them.
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    // The raw pointer stays valid when impl is moved into the client: only the unique_ptr moves,
    // the Impl stays at its heap address.
    curl_share_setopt(share, CURLSHOPT_USERDATA, impl.get());
    return std::unique_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

namespace {

constexpr std::string_view cancelled_message = "The transfer was cancelled.";

// State of one send call, reached by the callbacks through their user pointer. It lives on the
// stack of send and is used by that one transfer, so it needs no lock; only the flag behind
// cancelled is shared.
struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    HttpResponse response;
    std::uint64_t received = 0;
    // Why the transfer was stopped from here, when it was.
    std::optional<std::string> failure;
    // An error answer was cut at error_body_limit; what was kept is the answer.
    bool error_body_cut = false;
};

// Returning anything but length makes libcurl stop with CURLE_WRITE_ERROR. The status picks the
// path: an answer outside 2xx is kept up to error_body_limit and bypasses the sink and body_limit,
// while a 2xx body is counted against body_limit and then goes to the sink or the response.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const HttpRequest& request = *transfer.request;
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        std::string& body = transfer.response.body;
        // The min keeps the unsigned subtraction from wrapping. With 60,000 bytes kept of the
        // 65,536 allowed, room is 5,536; a chunk of 16,384 then adds 5,536 bytes and stops the
        // transfer. A chunk that exactly fills the room is accepted, and the next non-empty one is
        // cut.
        const std::size_t room = error_body_limit - std::min(body.size(), error_body_limit);
        body.append(data, std::min(length, room));
        if (length <= room)
            return length;
        // Tells send that the write error to come is a deliberate cut, so that it still returns
        // the status and the kept text as an answer.
        transfer.error_body_cut = true;
        return 0;
    }
    if (request.body_limit) {
        // Stays negative when the server announces no length. The announcement is checked on the
        // first chunk only, so a body declared too large is refused before the sink sees a byte.
        curl_off_t announced = -1;
        if (transfer.received == 0 &&
            curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && static_cast<std::uint64_t>(announced) > request.body_limit->bytes) {
            transfer.failure = request.body_limit->message;
            return 0;
        }
        // Counting is still needed when no length was announced. With a limit of 1,000 and two
        // chunks of 600, the first is delivered and the second fails at 1,200, so a sink may
        // already hold part of a refused body. Exactly 1,000 bytes pass.
        transfer.received += length;
        if (transfer.received > request.body_limit->bytes) {
            transfer.failure = request.body_limit->message;
            return 0;
        }
    }
    // A sink that returns false sets no failure text, so send reports libcurl's description of the
    // write error.
    if (request.body_sink)
        return request.body_sink(std::string_view(data, length)) ? length : 0;
    transfer.response.body.append(data, length);
    return length;
}

// A non-zero return makes libcurl abort, so a cancellation takes effect at the next progress call
// rather than at once.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.cancelled->load())
        return 0;
    transfer.failure = std::string(cancelled_message);
    return 1;
}

// Before a new connection is made: a refused address is never connected to
// (libcurl goes on with the host's next address, if any).
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::optional<IpAddress> ip;
    int port = 0;
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&in->sin_addr);
        ip = IpAddress::v4(b[0], b[1], b[2], b[3]);
        port = ntohs(in->sin_port);
    } else if (address->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        ip.emplace();
        std::memcpy(ip->bytes.data(), &in6->sin6_addr, 16);
        port = ntohs(in6->sin6_port);
    }
    if (!ip) {
        transfer.failure = "Refused to fetch from an address that is not IP.";
        return CURL_SOCKET_BAD;
    }
    if (auto refusal = transfer.request->peer_check(*ip, port)) {
        // Provisional: if a later address of the host is accepted, on_prerequest clears this text;
        // if none connects, send returns it as the reason.
        transfer.failure = std::move(*refusal);
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the connection from being inherited by programs this process starts. A
    // failed socket call returns -1, which is also CURL_SOCKET_BAD, so libcurl sees it as a failed
    // attempt.
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Before every request is sent, on new and reused connections and after
// each redirect: the peer actually connected to must pass the check.
int on_prerequest(void* user, char* peer, char*, int port, int)
{
    auto& transfer = *static_cast<Transfer*>(user);
    // Works from the peer address libcurl reports, because a reused connection does not pass
    // through on_open_socket. A null pointer becomes an empty string before parsing.
    const auto ip = IpAddress::parse(peer ? peer : "");
    if (!ip) {
        transfer.failure = "Refused to fetch from an address that is not IP.";
        return CURL_PREREQFUNC_ABORT;
    }
    if (auto refusal = transfer.request->peer_check(*ip, port)) {
        transfer.failure = std::move(*refusal);
        return CURL_PREREQFUNC_ABORT;
    }
    // An address refused before this one is no longer the story.
    transfer.failure.reset();
    return CURL_PREREQFUNC_OK;
}

std::string errno_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

// Feeds a file part from the open file, a piece at a time, while it is sent.
// Reading by offset from the one descriptor opened before the transfer keeps
// a rewind (a redirect sending the body again) cheap, and a file that an
// editor replaces meanwhile out of the body.
struct PartReader {
    // -1 means that no file is open, so the destructor has nothing to close.
    int fd = -1;
    curl_off_t size = 0;
    curl_off_t offset = 0;
    Transfer* transfer = nullptr;

    PartReader() = default;
    // Not copyable, since two copies would close the same descriptor; libcurl also holds this
    // object's address during the transfer.
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;
    ~PartReader()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Expects a fresh reader, as fd is overwritten without closing an earlier one. On failure the
    // text is the system's, and the destructor closes whatever was opened.
    Done open(const std::filesystem::path& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(errno_text(errno));
        // Asking the descriptor rather than the path ensures that the type and size belong to the
        // very file that will be read.
        struct stat info {};
        if (::fstat(fd, &info) != 0)
            return fail(errno_text(errno));
        // A directory can be opened read-only, so it has to be turned away here. Other special
        // files have no dependable size to announce.
        if (!S_ISREG(info.st_mode))
            return fail(errno_text(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
        size = info.st_size;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return {};
    }

    // Returns at most one piece per call and 0 at the end. A file of 100,000 bytes read into a
    // 65,536-byte buffer gives at most 65,536 bytes, then the remaining 34,464, then 0. Bytes
    // appended after open are not sent, because size is fixed there.
    static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self)
    {
        auto& reader = *static_cast<PartReader*>(self);
        const auto wanted = static_cast<std::size_t>(std::min<curl_off_t>(
            static_cast<curl_off_t>(size * count), reader.size - reader.offset));
        if (wanted == 0)
            return 0;
        for (;;) {
            const ssize_t got = ::pread(reader.fd, buffer, wanted, reader.offset);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Shorter than when the transfer began: what was announced
                // can no longer be sent.
                reader.transfer->failure =
                    got < 0 ? errno_text(errno) : "The file became shorter while it was being sent.";
                return CURL_READFUNC_ABORT;
            }
            // pread may return less than wanted; advancing by what was really read lets the next
            // call continue without a gap.
            reader.offset += got;
            return static_cast<std::size_t>(got);
        }
    }

    // Only absolute positions are accepted. An offset equal to size is valid and makes the next
    // read report the end. No system call is needed, because pread takes the offset each time.
    static int seek(void* self, curl_off_t offset, int origin)
    {
        auto& reader = *static_cast<PartReader*>(self);
        if (origin != SEEK_SET || offset < 0 || offset > reader.size)
            return CURL_SEEKFUNC_FAIL;
        reader.offset = offset;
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
    Transfer transfer;
    transfer.request = &request;
    transfer.cancelled = &m_impl->cancelled;
    // Refuses before a handle is made; a cancellation that comes later is caught by on_progress.
    if (m_impl->cancelled.load())
        return fail(std::string(cancelled_message));
    EasyHandle easy(curl_easy_init());
    if (!easy)
        return fail("Could not create an HTTP request");
    CURL* h = easy.get();
    transfer.handle = h;

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_SHARE, m_impl->share.get());
    // Keeps libcurl from using signals for its time-outs, which would be unsafe with transfers on
    // several threads. The L matters: curl_easy_setopt is variadic and reads a long here, so a
    // plain int would not be converted.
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
    // The two checks complement each other: the first requires a certificate chain to a trusted
    // authority, the second requires the certificate to name the host in the URL.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, m_impl->options.connect_timeout_seconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_impl->options.low_speed_limit_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, m_impl->options.low_speed_time_seconds);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Called at least once a second, also while nothing arrives.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // Both callbacks call peer_check without testing it, and calling an empty std::function
    // throws, so they are installed only when one is set.
    if (request.peer_check) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_prerequest);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    }

    if (request.credentials) {
        // With Basic as the only permitted scheme, libcurl sends the credentials with the first
        // request instead of waiting for a 401.
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(h, CURLOPT_USERNAME, request.credentials->username.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, request.credentials->password.c_str());
    }

    if (request.file) {
        const FilePart& file = *request.file;
        // Opening comes before curl_easy_perform, so an unreadable file returns from here with
        // nothing sent.
        TRY(part_reader.open(file.path));
        // Must be set before the transfer starts, because read writes its failure text through
        // this pointer.
        part_reader.transfer = &transfer;
        form.reset(curl_mime_init(h));
        curl_mimepart* part = curl_mime_addpart(form.get());
        curl_mime_name(part, file.name.c_str());
        curl_mime_filename(part, file.file_name.c_str());
        curl_mime_type(part, file.content_type.c_str());
        // The size fixes how many bytes the part announces, so read must deliver exactly that many
        // or abort. No free callback is given, because part_reader closes its own file when send
        // returns.
        curl_mime_data_cb(part, part_reader.size, &PartReader::read, &PartReader::seek, nullptr, &part_reader);
        curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    } else if (request.body || request.method == "POST" || request.method == "PATCH") {
        // libcurl reads the body from the request itself, which outlives the transfer.
        const char* data = request.body ? request.body->data() : "";
        const std::size_t size = request.body ? request.body->size() : 0;
        // The explicit size lets a body contain zero bytes. A POST or PATCH without a body sends
        // the empty string with size 0; without POSTFIELDS, libcurl would try to get the data from
        // a read callback.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, data);
        if (request.body && !request.content_type.empty()) {
            const std::string header = "Content-Type: " + request.content_type;
            // curl_slist_append copies the text, so header may go out of scope, but libcurl keeps
            // using the list itself, which is why headers is declared outside this block.
            headers.reset(curl_slist_append(nullptr, header.c_str()));
            curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        }
    }
    // This replaces only the method word. A PATCH is therefore set up as a POST by the body
    // options above and renamed here, while a DELETE without a body is a GET request under another
    // name.
    if (request.method != "GET" && request.method != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

    const CURLcode code = curl_easy_perform(h);
    // A write error after a deliberate cut counts as a received answer. For other errors the order
    // is the callback's own reason, then libcurl's detailed text, then the general text for the
    // code.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.error_body_cut)) {
        if (transfer.failure)
            return fail(std::move(*transfer.failure));
        return fail(error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    if (transfer.response.status < 200 || transfer.response.status > 299) {
        // Of the last answer, after any redirects: the one that asked.
        curl_header* retry_after = nullptr;
        // The header value belongs to the easy handle, so it is copied before the handle is
        // cleaned up. It is kept as text, without parsing it as seconds or a date.
        if (curl_easy_header(h, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK && retry_after)
            transfer.response.retry_after = std::string(retry_after->value);
    }
    // The explicit move is needed because a member of a local object is not moved implicitly;
    // without it the whole body would be copied.
    return std::move(transfer.response);
}

// Only sets the flag and does not wait: running transfers end on their own threads, and later
// calls to send fail at their first check.
void HttpClient::cancel_transfers() const
{
    m_impl->cancelled.store(true);
}

Result<HttpResponse> http_get(const HttpClient& client, std::string_view url)
{
    // The defaults do the rest: GET, no body limit and no peer check, so a 2xx body of any size is
    // collected in memory.
    HttpRequest request;
    request.url = std::string(url);
    return client.send(request);
}

// The views point to string literals and so stay valid for the life of the program. Unlisted
// codes, such as 306, give nothing.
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
    // The phrase is copied into a string so that both branches have one type that can be
    // concatenated.
    return std::to_string(code) + " " + (phrase ? std::string(*phrase) : std::string("<unknown status code>"));
}

} // namespace orbisle
