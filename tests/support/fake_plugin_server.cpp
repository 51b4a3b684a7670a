/*
 * Serves an in-memory WordPress media library over HTTP for tests, with a background thread
 * running the listener. Each request goes through the wrapper made by route: it is logged, then
 * checked against the injected faults, then against the credentials where the route needs them,
 * and then handed to the route's own work. Handlers and the public setters share one State guarded
 * by one mutex, so a test can change the library or the switches while requests come in. Routes
 * are installed and the port bound before the listener thread starts, and destruction wakes
 * waiting handlers before it stops the server and joins the thread.
 */
#include "fake_plugin_server.hpp"

#include "core/clock.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orbisle::testing {

namespace {

using Json = nlohmann::ordered_json;

// Two digits per byte, high half first: 0x3f becomes "3f".
std::string hex(const unsigned char* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

// EVP_EncodeBlock writes 4 characters for every 3 bytes begun, plus a closing NUL that its return
// value does not count. For 5 bytes the buffer is 4 * ((5 + 2) / 3) + 1 = 9 characters, and the
// resize to n leaves 8.
std::string base64(std::string_view text)
{
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    // The casts matter: std::tolower is undefined for negative values, which a plain char above
    // 0x7F can have.
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                                std::tolower(static_cast<unsigned char>(y)); });
}

// WordPress's REST error shape. The status is repeated inside "data", so callers pass the same
// number here and to send_json.
Json error_body(std::string_view code, std::string_view message, int status)
{
    return Json{{"code", code}, {"message", message}, {"data", {{"status", status}}}};
}

void send_json(httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    // Strings in the body must be valid UTF-8, because dump throws on anything else.
    res.set_content(body.dump(), "application/json; charset=UTF-8");
}

// "photo.jpg" -> {"photo", ".jpg"}; a name without a dot has no extension.
std::pair<std::string, std::string> split_name(const std::string& name)
{
    const auto dot = name.rfind('.');
    // A leading dot is part of the name, so ".htaccess" has no extension. With several dots the
    // last one counts: "a.tar.gz" gives "a.tar" and ".gz".
    if (dot == std::string::npos || dot == 0)
        return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// The name WordPress stores an upload under: accents of Latin-1 letters
// dropped, the characters it refuses removed, blanks and dashes made one
// dash, dots, dashes and underscores trimmed, the extension lower-cased.
std::string wordpress_file_name(const std::string& name)
{
    // ASCII for U+00C0..U+00FF (UTF-8 C3 80..C3 BF); "" keeps the letter.
    static constexpr const char* latin1[64] = {
        "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
        "D", "N", "O", "O", "O", "O", "O", "",  "O", "U", "U", "U", "U", "Y", "TH", "s",
        "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
        "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "y"};
    // Percent and plus are refused too, so a stored name holds no text that reads as a URL escape.
    static constexpr std::string_view refused = "?[]/\\=<>:;,'\"&$#*()|~`!{}%+";
    std::string plain;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // Both bytes of a Latin-1 letter are used up at once. "é" is C3 A9, so index 0xA9 - 0x80 =
        // 41 gives "e". Where the table holds "", the code falls through and the two bytes are
        // copied one after the other, unchanged.
        if (c == 0xC3 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0xBF && *latin1[next - 0x80]) {
                plain += latin1[next - 0x80];
                ++i;
                continue;
            }
        }
        // NUL needs its own test because the refused list, built from a literal, does not contain
        // it.
        if (c == 0 || refused.find(static_cast<char>(c)) != std::string_view::npos)
            continue;
        const bool dash = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-';
        // Compares with the end of the output rather than the previous input character, so removed
        // characters do not split a run: "a - & - b" becomes "a-b".
        if (dash && !plain.empty() && plain.back() == '-')
            continue;
        plain += dash ? '-' : static_cast<char>(c);
    }
    // Trimming touches just the two ends: ".photo_1.jpg." becomes "photo_1.jpg". When nothing else
    // is left the result is empty, and the upload route then falls back to a name of its own.
    const auto first = plain.find_first_not_of(".-_");
    const auto last = plain.find_last_not_of(".-_");
    plain = first == std::string::npos ? "" : plain.substr(first, last - first + 1);
    auto [stem, extension] = split_name(plain);
    // The stem keeps its case: "IMG_1.JPG" becomes "IMG_1.jpg".
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return stem + extension;
}

// Types WordPress never accepts as uploads.
bool refused_upload_type(const std::string& name)
{
    auto extension = split_name(name).second;
    // Lower-cased here as well, so the answer does not depend on the name having gone through
    // wordpress_file_name first.
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The entries carry their dot because split_name leaves it on the extension.
    for (std::string_view refused : {".exe", ".php", ".sh", ".bat", ".com", ".dll", ".msi"})
        if (extension == refused)
            return true;
    return false;
}

} // namespace

// The digest is 32 bytes, so the result is the prefix and 64 hex digits. Empty input is valid and
// has a hash of its own. Throws std::runtime_error when OpenSSL reports a failure.
std::string sha256_hash(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("EVP_Digest failed");
    return "sha256:" + hex(digest, size);
}

// The braces fill the fields in declaration order (kind, status, body, headers, wait), so
// reordering the struct's fields means changing these factories too.
Injection Injection::respond(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers)
{
    return Injection{Kind::Respond, status, std::move(body), std::move(headers), {}};
}

// The 200 is a filler here and in the factories below: State::apply reads the status field for
// Respond alone.
Injection Injection::drop()
{
    return Injection{Kind::Drop, 200, {}, {}, {}};
}

Injection Injection::stall()
{
    return Injection{Kind::Stall, 200, {}, {}, {}};
}

Injection Injection::delay(std::chrono::milliseconds wait)
{
    return Injection{Kind::Delay, 200, {}, {}, wait};
}

// The wait field serves as the pause before each byte rather than as one delay.
Injection Injection::trickle(std::chrono::milliseconds every)
{
    return Injection{Kind::Trickle, 200, {}, {}, every};
}

// The chunk travels in the body field, which apply copies into the content provider.
Injection Injection::endless(std::string chunk)
{
    return Injection{Kind::Endless, 200, std::move(chunk), {}, {}};
}

std::optional<std::string> LoggedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (iequals(key, name))
            return value;
    return std::nullopt;
}

std::optional<std::string> LoggedRequest::param(std::string_view name) const
{
    // The log keeps the query undecoded, and the HTTP library's own parser decodes it here, so a
    // test sees the values as a handler would.
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto it = params.find(std::string(name));
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

// Everything the handlers and the public methods share. The route lambdas keep a pointer to this
// object, so it must stay at one address; the server owns it through a unique_ptr. Apart from the
// HTTP server, the thread and the port, which are set up before requests arrive, the fields are
// read and written with the mutex held.
struct FakePluginServer::State {
    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signalled once, at shutdown. Injections that wait do so on this instead of sleeping, so that
    // destroying the server does not have to sit out their delays.
    std::condition_variable stopping_changed;
    bool stopping = false;
    // Ordered by id, which gives listings a stable ascending order for paging. Trashed attachments
    // stay in here with another status.
    std::map<std::int64_t, FakeMedia> media;
    // The reported sha256 per attachment, as WordPress keeps it in the
    // attachment's meta: computed once, dropped whenever the bytes change,
    // so listing a library of large files costs no hashing.
    mutable std::map<std::int64_t, std::string> hashes;
    // The next id to hand out. add_media moves it past ids chosen by the test, so an upload cannot
    // land on one of them.
    std::int64_t next_id = 100;
    // Seconds counted by next_modified_at, one per change; unrelated to real time.
    int clock = 0;
    bool scale_uploads = false;
    bool confirm_permanent_delete = true;
    std::uint64_t max_per_page = 0; // 0: as many as asked for
    struct Rule {
        std::string method;
        std::string path;
        Injection injection;
        // Requests left to answer; a negative number is not counted down, so the rule stays until
        // cleared.
        int remaining;
    };
    // Searched from the front, so of two rules for the same route the older one applies until it
    // is used up.
    std::vector<Rule> rules;
    std::vector<LoggedRequest> log;
    struct PageChange {
        std::string status;
        std::uint64_t page;
        std::function<void()> change;
    };
    // Waiting for their page to be listed; the listing route moves them on to due_changes.
    std::vector<PageChange> page_changes;
    // Changes due once the current request's answer is made.
    std::vector<std::function<void()>> due_changes;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string file_url(std::string_view relative_path) const
    {
        return base_url() + "/wp-content/uploads/" + std::string(relative_path);
    }

    // A fresh modification time for every change, so each is distinct.
    std::string next_modified_at()
    {
        // Counting from a fixed date keeps the times the same on every run: the first change is
        // stamped one second past midnight UTC, the second two seconds past. The mutex must be
        // held, as the counter is increased.
        const auto start = std::chrono::sys_days{std::chrono::year{2026} / 1 / 1};
        return format_timestamp(std::chrono::system_clock::time_point(start) + std::chrono::seconds(++clock));
    }

    // Fills the cache even though it is const, so the mutex is needed for reading too. Whoever
    // changes an attachment's bytes must erase its entry, or the old hash goes on being reported.
    // The reference holds until that entry is erased.
    const std::string& hash_of(const FakeMedia& m) const
    {
        auto it = hashes.find(m.id);
        if (it == hashes.end())
            it = hashes.emplace(m.id, sha256_hash(m.bytes)).first;
        return it->second;
    }

    // Json is the ordered variant, so the fields go out in the order they are assigned here.
    // Absent values are sent as null rather than left out.
    Json item_json(const FakeMedia& m) const
    {
        const std::string url = file_url(m.relative_path);
        const bool image = m.mime_type.starts_with("image/");
        Json j;
        j["id"] = m.id;
        j["status"] = m.status;
        j["filename"] = m.filename;
        j["mime_type"] = m.mime_type;
        j["relative_path"] = m.relative_path;
        j["filesize"] = m.bytes.size();
        // With reporting switched off the hash is not even computed.
        j["hash"] = m.report_hash ? Json(hash_of(m)) : Json(nullptr);
        j["modified_at"] = m.modified_at;
        j["alt_text"] = m.alt_text;
        j["caption"] = m.caption;
        j["description"] = m.description;
        // No thumbnails are made: an image's thumbnail is its full file.
        j["thumbnail_url"] = image ? Json(url) : Json(nullptr);
        j["url"] = url;
        j["width"] = m.width ? Json(*m.width) : Json(nullptr);
        j["height"] = m.height ? Json(*m.height) : Json(nullptr);
        return j;
    }

    // A free name in the folder, as WordPress picks one: name.ext, name-1.ext, ...
    std::string unique_name(const std::string& folder, const std::string& wanted) const
    {
        // Compares whole relative paths, so the same name in another folder is free, while a
        // trashed attachment still holds its name.
        auto taken = [&](const std::string& name) {
            return std::ranges::any_of(media, [&](const auto& entry) {
                return entry.second.relative_path == folder + name;
            });
        };
        if (!taken(wanted))
            return wanted;
        const auto [stem, extension] = split_name(wanted);
        // Ends because the library is finite. With "a.jpg" and "a-1.jpg" taken, a further "a.jpg"
        // becomes "a-2.jpg".
        for (int n = 1;; ++n) {
            const std::string candidate = stem + "-" + std::to_string(n) + extension;
            if (!taken(candidate))
                return candidate;
        }
    }

    bool authorized(const httplib::Request& req) const
    {
        // Built anew for each request, so set_credentials takes effect from the next one.
        const std::string expected = "Basic " + base64(options.username + ":" + options.password);
        return req.has_header("Authorization") && req.get_header_value("Authorization") == expected;
    }

    LoggedRequest log_entry(const httplib::Request& req) const
    {
        LoggedRequest entry;
        entry.method = req.method;
        entry.path = req.path;
        // Taken from the raw target because req.path no longer has the query; LoggedRequest::param
        // does the decoding later.
        const auto question = req.target.find('?');
        if (question != std::string::npos)
            entry.query = req.target.substr(question + 1);
        for (const auto& [key, value] : req.headers)
            entry.headers.emplace_back(key, value);
        for (const auto& [name, file] : req.files)
            entry.parts.push_back(LoggedPart{file.name, file.filename, file.content_type, file.content});
        if (req.files.empty())
            entry.body = req.body;
        return entry;
    }

    // Logs the request, then applies an injection or runs the route's work.
    // `work` runs with the mutex held.
    template <typename Work>
    httplib::Server::Handler route(bool authenticated, Work work)
    {
        return [this, authenticated, work](const httplib::Request& req, httplib::Response& res) {
            // Held through the route's work, so handlers take turns on the library. The waits in
            // Stall and Delay release it meanwhile.
            std::unique_lock lock(mutex);
            // Logged before anything can answer, so injected failures and rejected logins show up
            // in requests() as well.
            log.push_back(log_entry(req));
            for (auto it = rules.begin(); it != rules.end(); ++it) {
                if (it->method != req.method || it->path != req.path)
                    continue;
                // A copy, because the rule may be erased just below, and because clear_injections
                // can empty the list while a wait has released the mutex.
                const Injection injection = it->injection;
                // The first test keeps negative counts from running down. With times = 2 the rule
                // goes 2, 1, 0 and is erased while its second request is being handled.
                if (it->remaining > 0 && --it->remaining == 0)
                    rules.erase(it);
                if (injection.kind == Injection::Kind::Delay) {
                    // Returns early when the server is stopping. The lock is held again
                    // afterwards, so the work sees whatever the test changed during the wait.
                    // Leaving the loop means no further rule is looked at for this request.
                    stopping_changed.wait_for(lock, injection.wait, [this] { return stopping; });
                    break;
                }
                apply(injection, lock, res);
                return;
            }
            // Comes after the injections, so an injected answer goes out whatever the credentials.
            if (authenticated && !authorized(req)) {
                send_json(res, 401,
                          error_body("rest_not_logged_in", "Sorry, you are not allowed to do that.", 401));
                return;
            }
            // The work must not call the public methods of FakePluginServer that lock: the mutex
            // is not recursive and the thread would block on itself.
            work(req, res);
            // What the test does between two requests runs without the lock.
            auto changes = std::move(due_changes);
            // A moved-from vector has no promised content, so it is emptied explicitly; otherwise
            // a change might run twice.
            due_changes.clear();
            // The changes call add_media and the like, which take the mutex themselves. The answer
            // leaves only after this handler returns, so a client that waits for it finds the
            // changes made by its next request.
            lock.unlock();
            for (auto& change : changes)
                change();
        };
    }

    // Entered with the lock held. Content providers run later, when the HTTP library writes the
    // answer and this lock is gone, which is why they lock the mutex for themselves.
    void apply(const Injection& injection, std::unique_lock<std::mutex>& lock, httplib::Response& res)
    {
        switch (injection.kind) {
        case Injection::Kind::Respond:
            res.status = injection.status;
            // Set directly, since set_content would also set a Content-Type; the injected headers
            // decide that, with JSON as the default below.
            res.body = injection.body;
            for (const auto& [key, value] : injection.headers)
                res.set_header(key, value);
            if (!res.has_header("Content-Type"))
                res.set_header("Content-Type", "application/json; charset=UTF-8");
            return;
        case Injection::Kind::Drop:
            res.status = 200;
            res.set_content_provider(
                1000, "application/json",
                [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    sink.write("{\"partial\":", 11);
                    return false;
                });
            return;
        case Injection::Kind::Stall:
            // Releases the mutex while waiting, so other requests are still answered, though this
            // one occupies a server worker until shutdown.
            stopping_changed.wait(lock, [this] { return stopping; });
            res.status = 503;
            return;
        // Already dealt with in route, which goes on to the normal work; listed so the switch
        // covers each kind.
        case Injection::Kind::Delay:
            return;
        case Injection::Kind::Trickle:
            res.status = 200;
            res.set_content_provider(
                1000000, "application/octet-stream",
                [this, every = injection.wait](std::size_t, std::size_t, httplib::DataSink& sink) {
                    std::unique_lock wait_lock(mutex);
                    // True means the server is stopping rather than that the time is up, so the
                    // body is cut off there.
                    if (stopping_changed.wait_for(wait_lock, every, [this] { return stopping; }))
                        return false;
                    // Unlocked before writing, so a client that reads slowly does not block the
                    // other handlers.
                    wait_lock.unlock();
                    return sink.write("x", 1);
                });
            return;
        case Injection::Kind::Endless:
            res.status = 200;
            res.set_chunked_content_provider(
                "application/json", [this, chunk = injection.body](std::size_t, httplib::DataSink& sink) {
                    {
                        std::lock_guard stop_lock(mutex);
                        // Checked before each chunk: nothing marks the body as finished, so a
                        // client that keeps reading would otherwise hold up shutdown.
                        if (stopping)
                            return false;
                    }
                    return sink.write(chunk.data(), chunk.size());
                });
            return;
        }
    }

    // On an unknown id the 404 is already written when this returns null, so callers just return.
    // The id is the route pattern's first group. The pointer leads into the map and holds while
    // the mutex is held and the entry stays.
    FakeMedia* find(const httplib::Request& req, httplib::Response& res)
    {
        const auto it = media.find(std::stoll(req.matches[1].str()));
        if (it == media.end()) {
            send_json(res, 404, error_body("rest_post_invalid_id", "Invalid attachment ID.", 404));
            return nullptr;
        }
        return &it->second;
    }

    void install_routes();
};

// Must run before the server listens. Patterns have to match the whole path, so the one for
// "/media" does not catch "/media/5/file", and those with an id can follow it in any order.
void FakePluginServer::State::install_routes()
{
    const std::string api(api_base);
    const std::string id = R"((\d+))";

    // Needs no credentials, unlike the media routes.
    server.Get(api + "/status", route(false, [this](const httplib::Request&, httplib::Response& res) {
        Json j;
        j["site_name"] = options.site_name;
        j["site_url"] = base_url();
        j["site_icon_url"] = options.site_icon_url ? Json(*options.site_icon_url) : Json(nullptr);
        j["plugin_version"] = "0.1.0";
        j["wordpress_version"] = "6.5.2";
        j["max_upload_size"] = options.max_upload_size;
        j["supports_replace"] = true;
        j["supports_delete"] = true;
        j["supports_permanent_delete"] = true;
        send_json(res, 200, j);
    }));

    server.Get(api + "/media", route(true, [this](const httplib::Request& req, httplib::Response& res) {
        const std::uint64_t page = req.has_param("page") ? std::stoull(req.get_param_value("page")) : 1;
        std::uint64_t per_page = req.has_param("per_page") ? std::stoull(req.get_param_value("per_page")) : 10;
        // The lowered value is used for the slicing and for the reported pagination alike, so a
        // client can tell that it got less than it asked for.
        if (max_per_page > 0)
            per_page = std::min(per_page, max_per_page);
        const std::string status = req.has_param("status") ? req.get_param_value("status") : "active";
        if (page == 0 || per_page == 0 || (status != "active" && status != "trash")) {
            send_json(res, 400, error_body("rest_invalid_param", "Invalid parameter(s).", 400));
            return;
        }
        std::vector<const FakeMedia*> matching;
        // Any status other than "trash" counts as active, including "inherit".
        for (const auto& [key, m] : media)
            if ((m.status == "trash") == (status == "trash"))
                matching.push_back(&m);
        Json items = Json::array();
        // With 25 matches and 10 a page, page 2 covers indexes 10 to 19 and page 3 covers 20 to
        // 24. A page past the end gives an empty list with status 200.
        for (std::uint64_t i = (page - 1) * per_page; i < matching.size() && i < page * per_page; ++i)
            items.push_back(item_json(*matching[i]));
        Json j;
        j["items"] = items;
        // The page count is rounded up: 25 entries at 10 a page give (25 + 9) / 10 = 3, and an
        // empty library gives 0.
        j["pagination"] = {{"page", page},
                           {"per_page", per_page},
                           {"total", matching.size()},
                           {"total_pages", (matching.size() + per_page - 1) / per_page}};
        send_json(res, 200, j);
        // Done after the answer is built, so this page still shows the old library. Requests
        // refused with 400 above do not get here and leave the changes waiting.
        for (auto it = page_changes.begin(); it != page_changes.end();) {
            if (it->status == status && it->page == page) {
                // Handed over instead of run, because the mutex is held here. Erasing it from the
                // waiting list is what makes it run once.
                due_changes.push_back(std::move(it->change));
                it = page_changes.erase(it);
            } else {
                ++it;
            }
        }
    }));

    server.Post(api + "/media", route(true, [this](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_file("file")) {
            send_json(res, 400, error_body("rest_upload_no_data", "No data supplied.", 400));
            return;
        }
        const auto file = req.get_file_value("file");
        std::string name = wordpress_file_name(file.filename);
        if (name.empty())
            name = "upload";
        // Checked before an id is assigned, so a refused upload leaves no trace in the library.
        if (refused_upload_type(name)) {
            send_json(res, 400, error_body("rest_upload_error",
                                           "Sorry, you are not allowed to upload this file type.", 400));
            return;
        }
        FakeMedia m;
        m.bytes = file.content;
        // "photo.jpg" is stored as "photo-scaled.jpg", and the prefix on the bytes makes the
        // reported hash and size differ from what the client sent.
        if (scale_uploads) {
            const auto [stem, extension] = split_name(name);
            name = stem + "-scaled" + extension;
            m.bytes = "scaled:" + m.bytes;
        }
        const std::string folder = "2026/03/";
        // Chosen after the scaling suffix, so a second scaled "photo.jpg" becomes
        // "photo-scaled-1.jpg".
        m.filename = unique_name(folder, name);
        m.relative_path = folder + m.filename;
        m.mime_type = file.content_type.empty() ? "application/octet-stream" : file.content_type;
        m.id = next_id++;
        m.modified_at = next_modified_at();
        hashes.erase(m.id);
        media[m.id] = m;
        send_json(res, 201, item_json(m));
    }));

    server.Post(api + "/media/" + id + "/replace", route(true, [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        FakeMedia* m = find(req, res);
        if (!m)
            return;
        if (!req.has_file("file")) {
            send_json(res, 400, error_body("rest_upload_no_data", "No data supplied.", 400));
            return;
        }
        const auto file = req.get_file_value("file");
        // Id, file name and URL stay as they were; bytes, hash and modification time change.
        m->bytes = file.content;
        // Has to come before item_json, which would otherwise answer with the hash of the old
        // bytes.
        hashes.erase(m->id);
        if (!file.content_type.empty())
            m->mime_type = file.content_type;
        m->modified_at = next_modified_at();
        send_json(res, 200, item_json(*m));
    }));

    server.Get(api + "/media/" + id + "/file", route(true, [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
        if (FakeMedia* m = find(req, res))
            res.set_content(m->bytes, m->mime_type.c_str());
    }));

    server.Patch(api + "/media/" + id, route(true, [this](const httplib::Request& req, httplib::Response& res) {
        FakeMedia* m = find(req, res);
        if (!m)
            return;
        // With exceptions off, broken JSON yields a discarded value, which is not an object
        // either, so one check covers both cases.
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            send_json(res, 400, error_body("rest_invalid_json", "Invalid JSON body passed.", 400));
            return;
        }
        // Fields that are missing or not strings keep their old text; an empty string clears one.
        // The modification time moves on in either case.
        for (auto [field, target] : {std::pair{"alt_text", &m->alt_text}, std::pair{"caption", &m->caption},
                                     std::pair{"description", &m->description}})
            if (body.contains(field) && body[field].is_string())
                *target = body[field].get<std::string>();
        m->modified_at = next_modified_at();
        send_json(res, 200, item_json(*m));
    }));

    // Moves the attachment to the trash and keeps its bytes, so its file can still be fetched and
    // the restore route can bring it back.
    server.Delete(api + "/media/" + id, route(true, [this](const httplib::Request& req, httplib::Response& res) {
        if (FakeMedia* m = find(req, res)) {
            m->status = "trash";
            m->modified_at = next_modified_at();
            send_json(res, 200, item_json(*m));
        }
    }));

    server.Post(api + "/media/" + id + "/restore", route(true, [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        if (FakeMedia* m = find(req, res)) {
            m->status = "inherit";
            m->modified_at = next_modified_at();
            send_json(res, 200, item_json(*m));
        }
    }));

    server.Post(api + "/media/" + id + "/permanent-delete", route(true, [this](const httplib::Request& req,
                                                                               httplib::Response& res) {
        FakeMedia* m = find(req, res);
        if (!m)
            return;
        // Both outcomes answer 200, so a client has to read "deleted" to learn whether the
        // attachment is gone.
        if (confirm_permanent_delete)
            media.erase(m->id);
        send_json(res, 200, Json{{"deleted", confirm_permanent_delete}});
    }));

    // Public file URLs; a cache-busting query is accepted and ignored.
    server.Get(R"(/wp-content/uploads/(.+))", route(false, [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
        const std::string path = req.matches[1].str();
        for (const auto& [key, m] : media) {
            if (m.relative_path == path) {
                res.set_content(m.bytes, m.mime_type.c_str());
                return;
            }
        }
        // A missing file gets an HTML page as from a web server, not the JSON errors of the API
        // routes.
        res.status = 404;
        res.set_content("<html><body>Not Found</body></html>", "text/html");
    }));
}

std::string FakePluginServer::api(std::string_view path)
{
    return std::string(api_base) + std::string(path);
}

FakePluginServer::FakePluginServer() : FakePluginServer(Options{}) {}

FakePluginServer::FakePluginServer(Options options) : m_state(std::make_unique<State>())
{
    m_state->options = std::move(options);
    m_state->install_routes();
    // Idle keep-alive connections hold the server's workers; a short limit
    // lets a test stop a server its client still has connections to.
    m_state->server.set_keep_alive_timeout(1);
    // Without it, answers written in two pieces wait for delayed ACKs.
    m_state->server.set_tcp_nodelay(true);
    // The port is chosen and stored before the thread starts, so later reads of it need no lock.
    m_state->port = m_state->server.bind_to_any_port("127.0.0.1");
    // Thrown before the thread exists, so unwinding does not meet a joinable std::thread, which
    // would terminate the program.
    if (m_state->port <= 0)
        throw std::runtime_error("fake plugin server: cannot bind to 127.0.0.1");
    m_state->thread = std::thread([state = m_state.get()] { state->server.listen_after_bind(); });
    // Waits for the accept loop because stopping a server that is not yet running has no effect; a
    // quick destruction would then hang in join.
    while (!m_state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters: the listener does not finish while a worker sits in a stalled handler, so
// those are woken before the join.
FakePluginServer::~FakePluginServer()
{
    {
        std::lock_guard lock(m_state->mutex);
        // Set under the mutex so that a handler about to wait cannot miss the notification between
        // its check and its sleep.
        m_state->stopping = true;
    }
    m_state->stopping_changed.notify_all();
    m_state->server.stop();
    m_state->thread.join();
}

int FakePluginServer::port() const
{
    return m_state->port;
}

std::string FakePluginServer::url() const
{
    return m_state->base_url();
}

std::string FakePluginServer::file_url(std::string_view relative_path) const
{
    return m_state->file_url(relative_path);
}

std::int64_t FakePluginServer::add_media(FakeMedia media)
{
    std::lock_guard lock(m_state->mutex);
    // With the counter at 100, adding id 500 makes the next one 501, while adding id 50 leaves it
    // at 100. An id already present has its entry replaced, which is how a test trashes or
    // restores an attachment.
    if (media.id == 0)
        media.id = m_state->next_id++;
    else
        m_state->next_id = std::max(m_state->next_id, media.id + 1);
    if (media.relative_path.empty())
        media.relative_path = "2026/03/" + media.filename;
    if (media.modified_at.empty())
        media.modified_at = m_state->next_modified_at();
    // Saved first because the next lines move the media away.
    const auto id = media.id;
    // A replaced attachment may bring other bytes under the same id.
    m_state->hashes.erase(id);
    m_state->media[id] = std::move(media);
    return id;
}

// Returns a copy, which later requests do not change.
std::optional<FakeMedia> FakePluginServer::media(std::int64_t id) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->media.find(id);
    if (it == m_state->media.end())
        return std::nullopt;
    return it->second;
}

// In ascending id order, trashed attachments included.
std::vector<FakeMedia> FakePluginServer::all_media() const
{
    std::lock_guard lock(m_state->mutex);
    std::vector<FakeMedia> all;
    for (const auto& [id, m] : m_state->media)
        all.push_back(m);
    return all;
}

void FakePluginServer::set_media_bytes(std::int64_t id, std::string bytes)
{
    std::lock_guard lock(m_state->mutex);
    // Throws std::out_of_range for an unknown id, unlike remove_media, which ignores one.
    auto& m = m_state->media.at(id);
    m.bytes = std::move(bytes);
    m_state->hashes.erase(id);
    m.modified_at = m_state->next_modified_at();
}

void FakePluginServer::remove_media(std::int64_t id)
{
    std::lock_guard lock(m_state->mutex);
    m_state->media.erase(id);
    m_state->hashes.erase(id);
}

void FakePluginServer::set_credentials(std::string username, std::string password)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.username = std::move(username);
    m_state->options.password = std::move(password);
}

void FakePluginServer::set_site_name(std::string name)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.site_name = std::move(name);
}

void FakePluginServer::set_site_icon_url(std::optional<std::string> url)
{
    std::lock_guard lock(m_state->mutex);
    m_state->options.site_icon_url = std::move(url);
}

// Affects later uploads; attachments already stored and the replace route are untouched.
void FakePluginServer::set_scale_uploads(bool on)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scale_uploads = on;
}

void FakePluginServer::set_confirm_permanent_delete(bool on)
{
    std::lock_guard lock(m_state->mutex);
    m_state->confirm_permanent_delete = on;
}

void FakePluginServer::set_max_per_page(std::uint64_t count)
{
    std::lock_guard lock(m_state->mutex);
    m_state->max_per_page = count;
}

void FakePluginServer::inject(std::string method, std::string path, Injection injection, int times)
{
    std::lock_guard lock(m_state->mutex);
    // Added at the end, so faults for one route can be queued: a 500 with times = 1 followed by a
    // drop with times = 1 fails the first request one way and the second the other.
    m_state->rules.push_back(State::Rule{std::move(method), std::move(path), std::move(injection), times});
}

void FakePluginServer::after_listing_page(std::string status, std::uint64_t page, std::function<void()> change)
{
    std::lock_guard lock(m_state->mutex);
    // Kept until that page is listed; clear_injections does not remove it.
    m_state->page_changes.push_back(State::PageChange{std::move(status), page, std::move(change)});
}

// Requests already stalled or delayed work from their own copy of the injection and carry on with
// it.
void FakePluginServer::clear_injections()
{
    std::lock_guard lock(m_state->mutex);
    m_state->rules.clear();
}

// A copy, so a test can go through it while further requests are being logged.
std::vector<LoggedRequest> FakePluginServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->log;
}

void FakePluginServer::clear_requests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->log.clear();
}

} // namespace orbisle::testing
