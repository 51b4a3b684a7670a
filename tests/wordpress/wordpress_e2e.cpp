// orbisle-host against a real WordPress with the test plugin, started by
// tests/wordpress/bed.sh (which passes the site in ORBISLE_WP_* variables).
// Every test empties the media library first and connects its own site with
// its own folder, data directory and keyring entry.

#include "support/host_process.hpp"
#include "core/json.hpp"
#include "files/folder_marker.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orbisle::testing {
namespace {

namespace fs = std::filesystem;

// Runs the companion's command host against a live WordPress and checks that three views agree:
// the item record the host returns, the files in the local folder, and what WordPress lists and
// serves. The fixture reads the server's address and accounts from the environment, empties the
// media library, starts a host and connects a site, in that order. A test then acts either through
// the host, as the companion's page would, or through the WordPress client, as somebody working on
// the site would. Changes made on the WordPress side show up in the host's records after a
// refresh, so the tests refresh before they compare.
struct Bed {
    std::string url;
    std::string editor;
    std::string editor_password;
    std::string reader;
    std::string reader_password;
};

// Gives all five values or nothing, so a partly configured run stops in SetUp instead of failing
// later at a login. A variable that is set but empty counts as missing.
std::optional<Bed> bed_from_environment()
{
    auto get = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    };
    auto url = get("ORBISLE_WP_URL");
    auto editor = get("ORBISLE_WP_EDITOR");
    auto editor_password = get("ORBISLE_WP_EDITOR_PASSWORD");
    auto reader = get("ORBISLE_WP_READER");
    auto reader_password = get("ORBISLE_WP_READER_PASSWORD");
    if (!url || !editor || !editor_password || !reader || !reader_password)
        return std::nullopt;
    return Bed{*url, *editor, *editor_password, *reader, *reader_password};
}

std::string api(std::string_view path)
{
    return "/wp-json/orbisle/v1" + std::string(path);
}

// What a person does in WordPress itself, through the plugin's API as the
// editor (the plugin's answers are WordPress's own data).
class WordPress {
public:
    explicit WordPress(const Bed& bed) : m_client(bed.url)
    {
        m_client.set_basic_auth(bed.editor, bed.editor_password);
        m_client.set_read_timeout(120, 0);
    }

    // Collects the pages of one status into a single list. The page count is read from each
    // answer: 250 items at 100 a page take three requests, and a total of 0 or 1 pages ends the
    // loop after the first.
    std::vector<Json> list(const std::string& status)
    {
        std::vector<Json> all;
        for (int page = 1;; ++page) {
            const Json answer = json(m_client.Get(api("/media?per_page=100&page=" + std::to_string(page) +
                                                      "&status=" + status)),
                                     200);
            for (const auto& item : answer.at("items"))
                all.push_back(item);
            if (page >= answer.at("pagination").at("total_pages").get<int>())
                return all;
        }
    }

    // Looks among the active items first, then in the trash, with fresh requests each time, so the
    // answer shows WordPress's present state. Nothing is returned once an attachment has been
    // deleted permanently. The id is WordPress's attachment id, not the companion's item id.
    std::optional<Json> find(std::int64_t id)
    {
        for (const char* status : {"active", "trash"})
            for (auto& item : list(status))
                if (item.at("id").get<std::int64_t>() == id)
                    return item;
        return std::nullopt;
    }

    // Returns WordPress's own record of the new attachment. Its filename can differ from the name
    // passed in: a large Harbour.jpg comes back as Harbour-scaled.jpg, so tests read the name from
    // the answer.
    Json upload(const std::string& name, const std::string& bytes, const std::string& content_type)
    {
        httplib::MultipartFormDataItems form{{"file", bytes, name, content_type}};
        return json(m_client.Post(api("/media"), form), 201);
    }
    Json trash(std::int64_t id) { return json(m_client.Delete(api("/media/" + std::to_string(id))), 200); }
    Json restore(std::int64_t id) { return json(m_client.Post(api("/media/" + std::to_string(id) + "/restore")), 200); }
    // Returns void because ASSERT_EQ can only be used in a function that does. A failed assertion
    // leaves this function but not its caller, so clear() would go on with the next item.
    void remove(std::int64_t id)
    {
        const Json answer = json(m_client.Post(api("/media/" + std::to_string(id) + "/permanent-delete")), 200);
        ASSERT_EQ(answer, (Json{{"deleted", true}}));
    }

    // The public URL as a visitor's browser fetches it: status and body.
    std::pair<int, std::string> fetch(const std::string& url)
    {
        // A separate client without the editor's login, so a file that is visible only to
        // logged-in users would not pass as public.
        httplib::Client visitor(origin(url));
        auto res = visitor.Get(url.substr(origin(url).size()));
        // A transport failure becomes status 0 with the error text as the body, so the caller's
        // status check fails in the test instead of an exception ending it.
        if (!res)
            return {0, httplib::to_string(res.error())};
        return {res->status, res->body};
    }

    // Empties the trash as well, because a refresh also reports trashed attachments. Each list is
    // fetched completely before the first removal, so deleting cannot shift items between pages
    // that are still to be read.
    void clear()
    {
        for (const char* status : {"active", "trash"})
            for (const auto& item : list(status))
                remove(item.at("id").get<std::int64_t>());
    }

private:
    static std::string origin(const std::string& url)
    {
        // The search starts behind "://" so that the slashes of the scheme are passed over: with
        // "http" the marker is at 4 and the search begins at 7. A URL without a path finds no
        // slash, and substr then returns it whole.
        const auto slash = url.find('/', url.find("://") + 3);
        return url.substr(0, slash);
    }

    // Throws instead of asserting, since its callers return values and the fatal assertions need a
    // void function. GoogleTest reports the exception as a failure of the running test, with
    // WordPress's answer in the message.
    static Json json(const httplib::Result& res, int expected_status)
    {
        if (!res)
            throw std::runtime_error("WordPress did not answer: " + httplib::to_string(res.error()));
        if (res->status != expected_status)
            throw std::runtime_error("WordPress answered " + std::to_string(res->status) + ": " + res->body);
        auto parsed = parse_json(res->body);
        if (!parsed)
            throw std::runtime_error("not JSON: " + res->body);
        return *parsed;
    }

    httplib::Client m_client;
};

// The companion, driven through its command host.
class Companion {
public:
    // The host gets a data home inside this object's own temporary directory, so tests share no
    // stored sites or items.
    Companion() : m_host({{"XDG_DATA_HOME", (m_data / "share").string()}}) {}
    // Runs before the members are destroyed, so the host is told to finish while its data
    // directory is still there.
    ~Companion() { m_host.finish(); }

    // WordPress on PHP's built-in server can take minutes for a big upload.
    static constexpr int wait_ms = 180000;

    // The whole answer line: {"id":..,"ok":..} or {"id":..,"error":..}.
    Json call(const std::string& command, const Json& args = Json::object())
    {
        // Passes no judgement on the outcome, unlike ok() and error(), which hand back just the
        // result or the message. Use it where a test has to look at either kind of answer.
        return m_host.request(command, args, wait_ms);
    }
    Json ok(const std::string& command, const Json& args = Json::object())
    {
        return m_host.ok(command, args, wait_ms);
    }
    std::string error(const std::string& command, const Json& args = Json::object())
    {
        return m_host.error(command, args, wait_ms);
    }

private:
    // Must stay declared before m_host: members are built in this order, and the host's
    // environment is made from this path. Destruction runs the other way round, so the host goes
    // first.
    TempDir m_data;
    HostProcess m_host;
};

// Images made on the fly: a smooth pattern whose shade makes each distinct.
std::string make_image(const fs::path& path, int width, int height, double shade)
{
    // Initialises libvips once for the whole process and remembers the outcome, so after a failed
    // start later calls throw too instead of using a library that is not running.
    static const bool started = VIPS_INIT("wordpress_e2e") == 0;
    if (!started)
        throw std::runtime_error("libvips did not start");
    VipsImage* zone = nullptr;
    VipsImage* scaled = nullptr;
    VipsImage* pixels = nullptr;
    VipsImage* colour = nullptr;
    // These two constant bands follow the pattern band. vips_zone yields values from -1 to 1, so
    // shade 10 gives a pattern from 10 to 210 beside flat bands of 10 and 245. With shade 150 the
    // bright end of the pattern is clipped at 255, but the flat bands of 150 and 105 still set the
    // image apart.
    double flat[] = {shade, 255.0 - shade};
    // Each step needs the image from the step before, and && stops at the first failure.
    // create_directories returns false when the folder already exists, which is no failure here,
    // so the comma expression replaces its result with true. The file format follows from the
    // suffix of the path.
    const bool made = vips_zone(&zone, width, height, nullptr) == 0 &&
                      vips_linear1(zone, &scaled, 100.0, 100.0 + shade, nullptr) == 0 &&
                      vips_cast_uchar(scaled, &pixels, nullptr) == 0 &&
                      vips_bandjoin_const(pixels, &colour, flat, 2, nullptr) == 0 &&
                      (fs::create_directories(path.parent_path()), true) &&
                      vips_image_write_to_file(colour, path.c_str(), nullptr) == 0;
    // The pointers start as null, so after a failure halfway just the images that were made are
    // released. This comes after the write, since libvips computes the pixels while writing, and
    // before the throw, which would otherwise skip it.
    for (VipsImage* image : {zone, scaled, pixels, colour})
        if (image)
            g_object_unref(image);
    if (!made)
        throw std::runtime_error(std::string("cannot make ") + path.string() + ": " + vips_error_buffer());
    return read_file(path);
}

// Returns a copy, so it is fine to pass a temporary such as the result of refresh(). A missing
// name gives a null value: tests check is_null() for an expected absence, and calling at() on it
// throws, which fails the test.
Json find_item(const Json& items, const std::string& filename)
{
    for (const auto& item : items)
        if (item.at("filename") == filename)
            return item;
    return Json();
}

// Lists just the files directly inside the folder, without the companion's marker file, so the
// Trash subfolder and its content do not count. A missing folder reads as an empty one. Sorting is
// needed because directory iteration has no fixed order; it goes by bytes, so "Photo-1.jpg" comes
// before "Photo.jpg", as '-' is smaller than '.'.
std::vector<std::string> files_in(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::exists(folder))
        return names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() != folder_marker_name)
            names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// GoogleTest builds a new fixture object for each test, so the folder, host and site are not
// shared. The library in WordPress is shared, which is why SetUp clears it and why these tests
// cannot run in parallel against one server.
class WordPressEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto found = bed_from_environment();
        // GTEST_FAIL returns from SetUp, and GoogleTest does not run the test body after a fatal
        // failure here. The tests can therefore use wp and companion without checking that they
        // hold a value.
        if (!found)
            GTEST_FAIL() << "no WordPress test bed: run through tests/wordpress/bed.sh";
        bed = *found;
        if (!fs::exists(host_executable()))
            GTEST_FAIL() << "orbisle-host is not built at " << host_executable();
        wp.emplace(bed);
        // Has to come before the tests upload anything: several of them compare the exact number
        // of items, and leftovers from an earlier test would be counted.
        wp->clear();
        root = folder / "media";
        companion.emplace();
        // at("ok") throws when the answer holds an error instead, so no test body runs without a
        // connected site.
        site = connect(bed.editor, bed.editor_password, root).at("ok");
        site_id = site.at("id").get<std::string>();
    }

    // Returns the whole answer line, because SetUp needs the "ok" part while the refused logins
    // are judged by their "error" part.
    Json connect(const std::string& username, const std::string& password, const fs::path& local_root)
    {
        return companion->call("connect_site", {{"input",
                                                 {{"site_url", bed.url},
                                                  {"username", username},
                                                  {"application_password", password},
                                                  {"local_root", local_root.string()}}}});
    }

    // Uses the companion's own item id. The WordPress helpers take wp_attachment_id instead, and
    // the two must not be mixed up.
    Json item_args(const Json& item) const { return {{"siteId", site_id}, {"mediaItemId", item.at("id")}}; }
    Json site_args() const { return {{"siteId", site_id}}; }
    Json items() { return companion->ok("list_media", site_args()); }
    Json refresh() { return companion->ok("refresh_remote_media", site_args()); }

    // Reads a single page of up to 100 events, enough for the few steps of one test. An event
    // without a message becomes an empty string.
    std::vector<std::string> event_messages()
    {
        std::vector<std::string> messages;
        const Json page = companion->ok("list_events", {{"siteId", site_id}, {"perPage", 100}});
        for (const auto& event : page.at("items"))
            messages.push_back(event.value("message", ""));
        return messages;
    }

    // Puts a file into the folder and uploads it as the page's push would.
    Json push(const std::string& name, const std::string& bytes)
    {
        write_file(root / name, bytes);
        // The scan turns the new file into an item waiting for upload, so it must run before
        // upload_pending. The result is the site's full item list, not just the pushed file.
        companion->ok("scan_local_folder", site_args());
        return companion->ok("upload_pending", site_args());
    }

    // Sends the complete settings with fixed values for everything except the behaviour under
    // test.
    void set_remote_delete_behavior(const std::string& behavior)
    {
        companion->ok("update_site_settings", {{"siteId", site_id},
                                               {"input",
                                                {{"auto_sync_mode", "push"},
                                                 {"local_delete_behavior", "ask"},
                                                 {"remote_delete_behavior", behavior},
                                                 {"remote_refresh_interval_seconds", 10}}}});
    }

    // The item, the local file and WordPress agree on the content.
    void expect_in_step(const Json& item, const fs::path& path)
    {
        // The assertions here end this helper alone, and the calling test continues. This one
        // comes first because at() on the null value from a failed find_item would throw.
        ASSERT_TRUE(item.is_object());
        EXPECT_EQ(item.at("sync_status"), "synced") << item.dump();
        EXPECT_EQ(item.at("local_path"), path.string());
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        const std::string local = read_file(path);
        // Both recorded hashes are compared with a hash of the bytes now on disk, so a stale
        // record fails even if its two hashes agree with each other.
        EXPECT_EQ(item.at("local_hash"), sha256_hash(local));
        EXPECT_EQ(item.at("remote_hash"), sha256_hash(local));
        const auto [status, served] = wp->fetch(item.at("remote_url").get<std::string>());
        EXPECT_EQ(status, 200);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both images into the log on a
        // mismatch.
        EXPECT_TRUE(served == local) << "WordPress serves other bytes at " << item.at("remote_url");
    }

    Bed bed;
    std::optional<WordPress> wp;
    // Declared before companion and so destroyed after it: the host has finished by the time its
    // sync folder goes away.
    TempDir folder;
    fs::path root;
    std::optional<Companion> companion;
    Json site;
    std::string site_id;
};

TEST_F(WordPressEndToEnd, ConnectsWithAnApplicationPasswordAndRefusesWrongOnes)
{
    EXPECT_EQ(site.at("name"), "Orbisle Test Bed");
    EXPECT_EQ(site.at("url"), bed.url);
    EXPECT_EQ(site.at("username"), bed.editor);
    EXPECT_TRUE(fs::is_directory(root / "Trash"));

    // The start of the message is the host's own wording and the rest is WordPress's text, so they
    // are checked separately.
    struct Case {
        std::string username;
        std::string password;
        std::string error_start;
        std::string wordpress_message;
    };
    const Case cases[] = {
        // WordPress takes a wrong application password as no login at all.
        {bed.editor, "abcd abcd abcd abcd abcd abcd", "WordPress returned HTTP 401 Unauthorized: ",
         "Sorry, you are not allowed to do that."},
        {"nobody", bed.editor_password, "WordPress returned HTTP 401 Unauthorized: ",
         "Sorry, you are not allowed to do that."},
        {bed.reader, bed.reader_password, "WordPress returned HTTP 403 Forbidden: ",
         "Sorry, you are not allowed to do that."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.username);
        // Each case gets a folder of its own, so the check below cannot be fooled by a folder from
        // another case.
        const fs::path other = folder / ("other-" + c.username);
        const Json answer = connect(c.username, c.password, other);
        ASSERT_TRUE(answer.contains("error")) << answer.dump();
        const std::string error = answer.at("error");
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        EXPECT_NE(error.find(c.wordpress_message), std::string::npos) << error;
        // A refused login must leave nothing behind: no local folder here and, after the loop, no
        // second site beside the one from SetUp.
        EXPECT_FALSE(fs::exists(other));
    }
    EXPECT_EQ(companion->ok("list_sites").size(), 1u);
}

TEST_F(WordPressEndToEnd, RefreshesAnExistingLibraryAndDownloadsItByteForByte)
{
    // Images are made outside the sync folder, so that a local scan cannot pick them up by
    // accident.
    TempDir made;
    const std::string sunset = make_image(made / "sunset.jpg", 640, 480, 10);
    const std::string logo = make_image(made / "logo.png", 200, 120, 20);
    const std::string notes = "Opening hours: 9 to 5\n";
    const Json a = wp->upload("sunset.jpg", sunset, "image/jpeg");
    const Json b = wp->upload("Été à la Plage.PNG", logo, "image/png");
    const Json c = wp->upload("notes.txt", notes, "text/plain");
    const Json d = wp->upload("old.txt", "old\n", "text/plain");
    wp->trash(d.at("id").get<std::int64_t>());
    // Takes the cleaned-up name from WordPress's answer, as the uploaded one has accents, spaces
    // and an upper-case extension.
    const std::string cleaned = b.at("filename");

    Json listed = refresh();
    // Four and not three: the trashed old.txt is reported too, with its own status.
    ASSERT_EQ(listed.size(), 4u) << listed.dump();
    for (const auto& [remote, expected] : std::vector<std::pair<Json, std::string>>{{a, sunset}, {b, logo}, {c, notes}}) {
        const Json item = find_item(listed, remote.at("filename"));
        ASSERT_TRUE(item.is_object()) << remote.dump();
        EXPECT_EQ(item.at("sync_status"), "pending_download");
        EXPECT_EQ(item.at("wp_attachment_id"), remote.at("id"));
        EXPECT_EQ(item.at("remote_path"), remote.at("relative_path"));
        // The hash is already known before anything is downloaded, as it comes with the listing.
        EXPECT_EQ(item.at("remote_hash"), sha256_hash(expected));
    }
    EXPECT_EQ(find_item(listed, "old.txt").at("sync_status"), "trashed");

    listed = companion->ok("download_pending", site_args());
    for (const auto& [name, expected] :
         std::vector<std::pair<std::string, std::string>>{{"sunset.jpg", sunset}, {cleaned, logo}, {"notes.txt", notes}}) {
        SCOPED_TRACE(name);
        const Json item = find_item(listed, name);
        expect_in_step(item, root / name);
        EXPECT_TRUE(read_file(root / name) == expected);
    }
    // old.txt must be missing here, because a trashed item is not waiting for download.
    EXPECT_EQ(files_in(root), (std::vector<std::string>{cleaned, "notes.txt", "sunset.jpg"}));

    // A later refresh reports what was added in WordPress meanwhile and
    // leaves the downloaded items alone.
    wp->upload("later.txt", "later\n", "text/plain");
    listed = refresh();
    EXPECT_EQ(find_item(listed, "later.txt").at("sync_status"), "pending_download");
    EXPECT_EQ(find_item(listed, "sunset.jpg").at("sync_status"), "synced");
    const auto messages = event_messages();
    EXPECT_THAT(messages, ::testing::Contains("Found new WordPress media later.txt"));
}

TEST_F(WordPressEndToEnd, UploadsTakeTheNamesWordPressGivesThem)
{
    TempDir made;
    const std::string first = make_image(made / "first.jpg", 320, 240, 30);
    const std::string second = make_image(made / "second.jpg", 320, 240, 40);

    // The upload renames the local file to My-Holiday-Photo.jpg. That frees the old name, so the
    // second push writes a new file instead of overwriting the first.
    push("My Holiday Photo.jpg", first);
    // The same name again, with other content, once the first has its new name.
    push("My Holiday Photo.jpg", second);
    const std::string third = make_image(made / "third.jpg", 320, 240, 50);
    // The escapes spell é and ü in UTF-8. WordPress drops the accents, turns the space into a
    // hyphen and lowers the extension, which gives Cafe-Menu.jpg.
    const Json listed = push("Caf\xc3\xa9 Men\xc3\xbc.JPG", third);

    ASSERT_EQ(listed.size(), 3u) << listed.dump();
    // Names are paired with content, so the test also fails if the "-1" suffix lands on the wrong
    // picture.
    const std::pair<std::string, std::string> expected[] = {
        {"My-Holiday-Photo.jpg", first}, {"My-Holiday-Photo-1.jpg", second}, {"Cafe-Menu.jpg", third}};
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        expect_in_step(find_item(listed, name), root / name);
        EXPECT_TRUE(read_file(root / name) == bytes);
    }
    EXPECT_EQ(files_in(root),
              (std::vector<std::string>{"Cafe-Menu.jpg", "My-Holiday-Photo-1.jpg", "My-Holiday-Photo.jpg"}));
    EXPECT_EQ(wp->list("active").size(), 3u);
    const auto messages = event_messages();
    EXPECT_THAT(messages, ::testing::Contains("Uploaded My-Holiday-Photo-1.jpg"));
}

TEST_F(WordPressEndToEnd, ALargeJpegEndsSyncedAsItsScaledFile)
{
    TempDir made;
    // 3000 pixels is above WordPress's limit of 2560 for large images, so the upload is scaled
    // down. The smaller images in the other tests stay as they are.
    const std::string original = make_image(made / "Panorama.jpg", 3000, 2000, 50);
    write_file(root / "Panorama.jpg", original);
    // Scan and upload are separate steps here, not push(), so the state between the first upload
    // and the replacement can be checked.
    const Json scanned = companion->ok("scan_local_folder", site_args());
    ASSERT_EQ(scanned.size(), 1u);

    // WordPress makes a scaled-down main file; the local copy takes its name
    // and differs from it.
    const Json uploaded = companion->ok("upload_media", item_args(scanned.at(0)));
    EXPECT_EQ(uploaded.at("filename"), "Panorama-scaled.jpg");
    // The local file still holds the original bytes while WordPress holds its scaled version, so
    // the item is not in step yet.
    EXPECT_EQ(uploaded.at("sync_status"), "pending_replace");
    EXPECT_EQ(uploaded.at("width"), 2560);
    EXPECT_EQ(files_in(root), (std::vector<std::string>{"Panorama-scaled.jpg"}));
    const std::string url = uploaded.at("remote_url");
    EXPECT_TRUE(url.ends_with("-scaled.jpg")) << url;

    // The push replaces it with the local file, at the same URL.
    const Json listed = companion->ok("upload_pending", site_args());
    ASSERT_EQ(listed.size(), 1u);
    const Json item = listed.at(0);
    expect_in_step(item, root / "Panorama-scaled.jpg");
    EXPECT_EQ(item.at("remote_url"), url);
    EXPECT_EQ(item.at("wp_attachment_id"), uploaded.at("wp_attachment_id"));
    EXPECT_TRUE(read_file(root / "Panorama-scaled.jpg") == original);
    // So WordPress now serves the full-size original under the scaled name.
    EXPECT_EQ(item.at("width"), 3000);
    EXPECT_EQ(files_in(root), (std::vector<std::string>{"Panorama-scaled.jpg"}));
}

// The engine removes a plain file beside a -scaled one only when it holds the
// same content; the user's full-size original is not that and stays.
TEST_F(WordPressEndToEnd, TheOriginalBesideADownloadedScaledFileStaysAsALocalFile)
{
    TempDir made;
    const std::string original = make_image(made / "Harbour.jpg", 3000, 2000, 55);
    const Json remote = wp->upload("Harbour.jpg", original, "image/jpeg");
    // The rest of the test depends on WordPress having scaled the image, so it stops here if that
    // did not happen.
    ASSERT_EQ(remote.at("filename"), "Harbour-scaled.jpg");
    // The user's own copy of the original lies in the folder, not yet tracked.
    write_file(root / "Harbour.jpg", original);

    refresh();
    companion->ok("download_pending", site_args());
    // Scanning after the download registers the untracked original and would also show if the
    // download had removed it.
    const Json listed = companion->ok("scan_local_folder", site_args());
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    const Json scaled = find_item(listed, "Harbour-scaled.jpg");
    expect_in_step(scaled, root / "Harbour-scaled.jpg");
    EXPECT_EQ(scaled.at("width"), 2560);
    const Json plain = find_item(listed, "Harbour.jpg");
    ASSERT_TRUE(plain.is_object());
    EXPECT_EQ(plain.at("sync_status"), "pending_upload");
    EXPECT_TRUE(read_file(root / "Harbour.jpg") == original);
}

TEST_F(WordPressEndToEnd, ReplacementsKeepTheAttachmentAndItsUrl)
{
    TempDir made;
    push("banner.png", make_image(made / "banner.png", 400, 200, 60));
    const Json before = find_item(items(), "banner.png");
    ASSERT_EQ(before.at("sync_status"), "synced") << before.dump();

    struct Case {
        std::string file;
        bool allow_conversion;
    };
    // The shade adds the length of the file name: 70 + 15 = 85 for the PNG and 70 + 9 = 79 for the
    // JPEG. Both differ from the banner's 60, so each replacement really changes the content.
    for (const auto& c : {Case{"same-format.png", false}, Case{"photo.jpg", true}}) {
        SCOPED_TRACE(c.file);
        const std::string bytes = make_image(made / c.file, 400, 200, 70 + c.file.size());
        const Json item = companion->ok("replace_remote", {{"siteId", site_id},
                                                           {"mediaItemId", before.at("id")},
                                                           {"replacementPath", (made / c.file).string()},
                                                           {"allowConversion", c.allow_conversion}});
        expect_in_step(item, root / "banner.png");
        EXPECT_EQ(item.at("remote_url"), before.at("remote_url"));
        EXPECT_EQ(item.at("wp_attachment_id"), before.at("wp_attachment_id"));
        EXPECT_EQ(item.at("mime_type"), "image/png");
        const std::string local = read_file(root / "banner.png");
        EXPECT_TRUE(local.starts_with("\x89PNG"));
        // A file of the same format must arrive unchanged. The JPEG is re-encoded as PNG, so its
        // bytes cannot match and just the PNG signature is checked.
        if (!c.allow_conversion) {
            EXPECT_TRUE(local == bytes);
        }
        // The replacement file is copied, not moved: the user's source stays where it was.
        EXPECT_TRUE(fs::exists(made / c.file));
    }
    EXPECT_EQ(wp->list("active").size(), 1u);

    // Without approval a JPEG is refused before WordPress sees it.
    const Json current = *wp->find(before.at("wp_attachment_id").get<std::int64_t>());
    make_image(made / "refused.jpg", 400, 200, 90);
    const std::string error = companion->error("replace_remote", {{"siteId", site_id},
                                                                   {"mediaItemId", before.at("id")},
                                                                   {"replacementPath", (made / "refused.jpg").string()}});
    EXPECT_EQ(error, "Replacement must keep the same file extension to preserve existing WordPress post URLs. "
                     "Approve conversion to .png or add this as new media instead.");
    // An unchanged hash in WordPress shows that the refused file did not get through.
    EXPECT_EQ(wp->find(before.at("wp_attachment_id").get<std::int64_t>())->at("hash"), current.at("hash"));
}

TEST_F(WordPressEndToEnd, MetadataMakesTheRoundTrip)
{
    TempDir made;
    push("tower.jpg", make_image(made / "tower.jpg", 300, 300, 100));
    const Json item = find_item(items(), "tower.jpg");
    // Quotes, backslashes, markup, a line break and non-ASCII letters are the characters that
    // escaping or slash-stripping on the way would damage.
    const Json metadata = {{"alt_text", "The \"old\" tower — Åre's 1890s <landmark>"},
                           {"caption", "Back\\slash & 'quotes' at 5 o'clock"},
                           {"description", "Line one\nLine two with <em>emphasis</em> and ümlauts"}};
    const Json updated = companion->ok("update_metadata",
                                       {{"siteId", site_id}, {"mediaItemId", item.at("id")}, {"metadata", metadata}});
    for (const char* field : {"alt_text", "caption", "description"}) {
        SCOPED_TRACE(field);
        EXPECT_EQ(updated.at(field), metadata.at(field));
        // Each field is compared in three places: the host's answer, WordPress itself, and the
        // host's record after a refresh, which would expose a value changed on the way back.
        EXPECT_EQ(wp->find(item.at("wp_attachment_id").get<std::int64_t>())->at(field), metadata.at(field));
        EXPECT_EQ(find_item(refresh(), "tower.jpg").at(field), metadata.at(field));
    }
    EXPECT_EQ(find_item(items(), "tower.jpg").at("sync_status"), "synced");
}

TEST_F(WordPressEndToEnd, TrashAndRestoreAreMirroredBothWays)
{
    TempDir made;
    const std::string bytes = make_image(made / "boat.jpg", 300, 200, 110);
    push("boat.jpg", bytes);
    const Json boat = find_item(items(), "boat.jpg");
    const auto id = boat.at("wp_attachment_id").get<std::int64_t>();

    // From the companion: WordPress's trash and the local Trash folder.
    Json item = companion->ok("delete_remote", item_args(boat));
    EXPECT_EQ(item.at("sync_status"), "trashed");
    EXPECT_EQ(item.at("local_path"), (root / "Trash" / "boat.jpg").string());
    EXPECT_EQ(files_in(root), std::vector<std::string>{});
    EXPECT_TRUE(read_file(root / "Trash" / "boat.jpg") == bytes);
    EXPECT_EQ(wp->find(id)->at("status"), "trash");
    // WordPress keeps serving a trashed attachment's file.
    EXPECT_EQ(wp->fetch(item.at("remote_url")).first, 200);

    // boat is the record from before the deletion. It still works because item_args takes just the
    // id from it, and that stays the same through trash and restore.
    item = companion->ok("restore_remote", item_args(boat));
    expect_in_step(item, root / "boat.jpg");
    EXPECT_EQ(files_in(root / "Trash"), std::vector<std::string>{});
    // "inherit" is the normal status of a WordPress attachment that is not in the trash.
    EXPECT_EQ(wp->find(id)->at("status"), "inherit");

    // From WordPress: the refresh follows.
    wp->trash(id);
    item = find_item(refresh(), "boat.jpg");
    EXPECT_EQ(item.at("sync_status"), "trashed");
    EXPECT_EQ(files_in(root / "Trash"), std::vector<std::string>{"boat.jpg"});
    wp->restore(id);
    item = find_item(refresh(), "boat.jpg");
    expect_in_step(item, root / "boat.jpg");
    const auto messages = event_messages();
    EXPECT_THAT(messages, ::testing::Contains("boat.jpg was moved to WordPress Trash"));
    EXPECT_THAT(messages, ::testing::Contains("boat.jpg was restored from WordPress Trash"));

    // An attachment without a local copy is mirrored into Trash from its URL.
    const std::string remote_only = make_image(made / "kite.jpg", 200, 200, 120);
    wp->upload("kite.jpg", remote_only, "image/jpeg");
    const Json kite = find_item(refresh(), "kite.jpg");
    // Confirms that there is no local copy yet, so the file found in Trash below must have come
    // from WordPress.
    ASSERT_EQ(kite.at("sync_status"), "pending_download");
    item = companion->ok("delete_remote", item_args(kite));
    EXPECT_EQ(item.at("sync_status"), "trashed");
    EXPECT_TRUE(read_file(root / "Trash" / "kite.jpg") == remote_only);
}

TEST_F(WordPressEndToEnd, PermanentDeletesFollowTheRemoteDeleteBehavior)
{
    TempDir made;
    struct Case {
        std::string behavior;
        std::string status_after; // empty: the item is gone
        bool file_kept;
    };
    const Case cases[] = {
        {"ask", "deleted_on_remote", true},
        {"keep_local", "pending_upload", true},
        {"delete_local", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behavior);
        const std::string name = c.behavior + ".jpg";
        make_image(made / name, 200, 100, 130 + c.behavior.size());
        // Set before the push, so the setting is in force well before the refreshes notice the
        // deletion.
        set_remote_delete_behavior(c.behavior);
        push(name, read_file(made / name));
        // Looked up by name, since earlier cases leave their items in the same site and list sizes
        // would not be reliable.
        const Json item = find_item(items(), name);
        ASSERT_EQ(item.at("sync_status"), "synced") << item.dump();

        wp->remove(item.at("wp_attachment_id").get<std::int64_t>());
        EXPECT_EQ(wp->fetch(item.at("remote_url")).first, 404);
        // The first listing without it leaves it alone; the next one agrees.
        EXPECT_EQ(find_item(refresh(), name).at("sync_status"), "synced");
        const Json after = find_item(refresh(), name);
        if (c.status_after.empty()) {
            EXPECT_TRUE(after.is_null()) << after.dump();
        } else {
            ASSERT_TRUE(after.is_object());
            EXPECT_EQ(after.at("sync_status"), c.status_after);
            // The link to the deleted attachment is cleared, so a kept file counts as one that
            // WordPress does not have.
            EXPECT_TRUE(after.at("wp_attachment_id").is_null());
        }
        EXPECT_EQ(fs::exists(root / name), c.file_kept);
    }

    // From the companion: a trashed attachment and its trash copy go for good.
    push("gone.jpg", make_image(made / "gone.jpg", 200, 100, 150));
    const Json gone = companion->ok("delete_remote", item_args(find_item(items(), "gone.jpg")));
    // Shows that the trash copy exists first; without this, its absence after the permanent delete
    // would prove nothing.
    ASSERT_TRUE(fs::exists(root / "Trash" / "gone.jpg"));
    EXPECT_TRUE(companion->ok("delete_permanently_remote", item_args(gone)).is_null());
    EXPECT_FALSE(fs::exists(root / "Trash" / "gone.jpg"));
    EXPECT_TRUE(find_item(items(), "gone.jpg").is_null());
    EXPECT_FALSE(wp->find(gone.at("wp_attachment_id").get<std::int64_t>()));
    EXPECT_EQ(wp->fetch(gone.at("remote_url")).first, 404);
}

TEST_F(WordPressEndToEnd, ARefusedFileTypeIsReportedWithWordPressMessage)
{
    // The content does not matter much: the upload is expected to be refused for its file type.
    write_file(root / "installer.exe", "MZ not really a program");
    const Json scanned = companion->ok("scan_local_folder", site_args());
    ASSERT_EQ(scanned.size(), 1u);
    const std::string error = companion->error("upload_media", item_args(scanned.at(0)));
    EXPECT_TRUE(error.starts_with("WordPress returned HTTP 400 Bad Request: ")) << error;
    EXPECT_NE(error.find("Sorry, you are not allowed to upload this file type."), std::string::npos) << error;
    const Json item = find_item(items(), "installer.exe");
    // A refusal leaves the item waiting, with no attachment id, and the empty library below shows
    // that WordPress kept nothing of it.
    EXPECT_EQ(item.at("sync_status"), "pending_upload");
    EXPECT_TRUE(item.at("wp_attachment_id").is_null());
    EXPECT_EQ(wp->list("active").size(), 0u);
}

} // namespace
} // namespace orbisle::testing
