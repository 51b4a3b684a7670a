// The fake plugin server is what every sync test stands on, so its WordPress
// behaviour gets its own checks (driven through the real client).

#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace orbisle {
namespace {

using testing::FakePluginServer;
using testing::Injection;
using testing::TempDir;

// Members are built in declaration order, and plugin takes *http, so http has to stay above it.
// The server starts with default options, which is why the password is read from a default Options
// object instead of being written out again. gtest makes a new fixture for each test, so no
// library entry or file carries over.
class FakePluginServerTest : public ::testing::Test {
protected:
    FakePluginServer wp;
    std::unique_ptr<HttpClient> http = std::move(HttpClient::create("test").value());
    PluginClient plugin{*http};
    TempDir dir;
    std::string user = "editor";
    std::string password = FakePluginServer::Options{}.password;
};

TEST_F(FakePluginServerTest, UploadsAreNamedAsWordPressNamesThem)
{
    // The same local file goes up three times, so only the first upload can keep its name; the
    // later ones get -1 and -2 before the extension.
    testing::write_file(dir / "photo.jpg", "one");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i)
        names.push_back(plugin.upload_file(wp.url(), user, password, dir / "photo.jpg").value().filename);
    EXPECT_EQ(names, (std::vector<std::string>{"photo.jpg", "photo-1.jpg", "photo-2.jpg"}));

    // A scaled upload must come back with a hash other than that of the local bytes, so a client
    // cannot take its own file's hash for the remote one.
    wp.set_scale_uploads(true);
    const auto scaled = plugin.upload_file(wp.url(), user, password, dir / "photo.jpg").value();
    EXPECT_EQ(scaled.filename, "photo-scaled.jpg");
    EXPECT_EQ(scaled.relative_path, "2026/03/photo-scaled.jpg");
    EXPECT_NE(scaled.hash, testing::sha256_hash("one"));
    // Fetches the public URL without the plugin client; it has to serve the bytes the library
    // holds for that id, not the uploaded ones.
    EXPECT_EQ(http_get(*http, scaled.url).value().body, wp.media(scaled.id)->bytes);
}

// Names and refusals as a real WordPress gives them (tests/wordpress).
TEST_F(FakePluginServerTest, UploadNamesAreCleanedAndRefusedTypesRejectedAsWordPressDoes)
{
    // Local name on the left, expected remote name on the right. The accented letters are spelled
    // as UTF-8 bytes. Two literals are split because a hex escape takes in every hex digit after
    // it: "\xaf" followed directly by "c" would be read as one escape.
    const std::pair<std::string, std::string> names[] = {
        {"My Holiday Photo.jpg", "My-Holiday-Photo.jpg"},
        {"Caf\xc3\xa9 Men\xc3\xbc.JPG", "Cafe-Menu.jpg"},
        {"a  -  b (1).png", "a-b-1.png"},
        {"\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xc3\x9f.txt", "Unicode-s.txt"},
    };
    for (const auto& [local, remote] : names) {
        testing::write_file(dir / local, local);
        EXPECT_EQ(plugin.upload_file(wp.url(), user, password, dir / local).value().filename, remote);
    }

    testing::write_file(dir / "setup.exe", "MZ");
    EXPECT_EQ(plugin.upload_file(wp.url(), user, password, dir / "setup.exe").error().message,
              R"(WordPress returned HTTP 400 Bad Request: {"code":"rest_upload_error",)"
              R"("message":"Sorry, you are not allowed to upload this file type.","data":{"status":400}})");
    // The refused file must leave nothing behind: the library holds just the uploads from the
    // table.
    EXPECT_EQ(wp.all_media().size(), std::size(names));
}

TEST_F(FakePluginServerTest, MediaPagesByStatusAndFollowsTrashRestoreAndDelete)
{
    // Each file's bytes are its own name, so the expected hash below can be worked out from the
    // name.
    std::vector<std::int64_t> ids;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        ids.push_back(wp.add_media({.filename = name, .bytes = name}));
    const auto trashed = plugin.trash_attachment(wp.url(), user, password, ids[0]).value();
    EXPECT_EQ(trashed.status, RemoteStatus::trash);

    // With a.jpg in the trash, two active items remain. At one item a page that makes two pages:
    // b.jpg on the first and c.jpg on the second.
    const auto first = plugin.list_media_page(wp.url(), user, password, 1, 1, RemoteStatus::active).value();
    // Stops the test here if the page is empty, since the next lines index into it.
    ASSERT_EQ(first.items.size(), 1u);
    EXPECT_EQ(first.items[0].id, ids[1]);
    EXPECT_EQ(first.items[0].hash, testing::sha256_hash("b.jpg"));
    EXPECT_EQ(first.pagination.total, 2u);
    EXPECT_EQ(first.pagination.total_pages, 2u);
    EXPECT_EQ(plugin.list_media_page(wp.url(), user, password, 2, 1, RemoteStatus::active).value().items.at(0).id,
              ids[2]);
    EXPECT_EQ(plugin.list_media_page(wp.url(), user, password, 1, 100, RemoteStatus::trash).value().items.at(0).id,
              ids[0]);

    EXPECT_EQ(plugin.restore_attachment(wp.url(), user, password, ids[0]).value().status, RemoteStatus::active);
    EXPECT_TRUE(plugin.list_media_page(wp.url(), user, password, 1, 100, RemoteStatus::trash).value().items.empty());

    // The request itself succeeds, but the answer says that nothing was deleted, and the item must
    // then still be in the library.
    wp.set_confirm_permanent_delete(false);
    EXPECT_FALSE(plugin.delete_attachment_permanently(wp.url(), user, password, ids[1]).value().deleted);
    EXPECT_TRUE(wp.media(ids[1]).has_value());
    wp.set_confirm_permanent_delete(true);
    EXPECT_TRUE(plugin.delete_attachment_permanently(wp.url(), user, password, ids[1]).value().deleted);
    EXPECT_FALSE(wp.media(ids[1]).has_value());
    const auto missing = plugin.download_file(wp.url(), user, password, ids[1]);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("WordPress returned HTTP 404 Not Found: ")) << missing.error().message;
}

TEST_F(FakePluginServerTest, ReplaceChangesBytesHashAndModificationTime)
{
    const auto id = wp.add_media({.filename = "a.jpg", .bytes = "old"});
    // Reads the hash through the client's listing, not from the server object. The library has one
    // item, so at(0) is that item.
    const auto listed_hash = [&] {
        return plugin.list_media_page(wp.url(), user, password, 1, 100, RemoteStatus::active).value().items.at(0).hash;
    };
    // Listed once, so the server has the old hash on record.
    EXPECT_EQ(listed_hash(), testing::sha256_hash("old"));
    const auto before = wp.media(id)->modified_at;
    testing::write_file(dir / "new.jpg", "new bytes");
    const auto replaced = plugin.replace_file(wp.url(), user, password, id, dir / "new.jpg").value();
    // The attachment keeps its own name; the local file's name, new.jpg, is not taken over.
    EXPECT_EQ(replaced.filename, "a.jpg");
    EXPECT_EQ(replaced.hash, testing::sha256_hash("new bytes"));
    EXPECT_EQ(listed_hash(), testing::sha256_hash("new bytes"));
    EXPECT_NE(replaced.modified_at, before);
    EXPECT_EQ(plugin.download_file(wp.url(), user, password, id), "new bytes");

    // The bytes change behind the client's back here, with no replace request, and the next
    // listing must still show the new hash instead of the one it gave before.
    wp.set_media_bytes(id, "edited in WordPress");
    EXPECT_EQ(listed_hash(), testing::sha256_hash("edited in WordPress"));
}

TEST_F(FakePluginServerTest, WrongCredentialsAndLimitedInjections)
{
    const auto rejected = plugin.list_media_page(wp.url(), user, "wrong", 1, 1, RemoteStatus::active);
    ASSERT_FALSE(rejected.has_value());
    EXPECT_TRUE(rejected.error().message.starts_with("WordPress returned HTTP 401 Unauthorized: {\"code\":"));

    // The rule counts for one request: the first get_status uses it up and fails, the second gets
    // the normal answer. It also shows that the client does not retry a 503 by itself.
    wp.inject("GET", FakePluginServer::api("/status"), Injection::respond(503, "busy"), 1);
    EXPECT_FALSE(plugin.get_status(wp.url()).has_value());
    EXPECT_TRUE(plugin.get_status(wp.url()).has_value());
}

TEST(FakePluginServerProgram, PrintsItsPortAndStopsWhenInputCloses)
{
    // The program sits next to this test's folder in the build tree.
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fake-plugin-server";
    // Without this check a missing program would only show up as a child that exits with 127 and
    // prints nothing.
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    // The HTTP client is made only after the fork, so the child does not inherit it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // The child must not keep its own copy of the write end, or its standard input would never
        // end when the test closes input[1].
        close(input[1]);
        close(output[0]);
        execl(program.c_str(), program.c_str(), "--user", "u", "--password", "p w", nullptr);
        // Reached only if execl fails. _exit leaves at once, so the copied test process neither
        // runs further tests nor flushes the parent's buffered output.
        _exit(127);
    }
    close(input[0]);
    // With the parent's write end closed, a program that dies before printing ends the read loop
    // below instead of blocking it.
    close(output[1]);
    std::string line;
    char c = 0;
    while (read(output[0], &c, 1) == 1 && c != '\n')
        line += c;
    const auto port = parse_json(line).value().at("port").get<int>();

    const auto http = std::move(HttpClient::create("test").value());
    // The password contains a space, so this also checks that it passes through the command line
    // and the login unchanged.
    const auto media = PluginClient(*http).list_media_page("http://127.0.0.1:" + std::to_string(port), "u", "p w",
                                                           1, 10, RemoteStatus::active);
    EXPECT_TRUE(media.has_value()) << media.error().message;

    // Closes the last write end. The program's reader thread then sees the end of input and sends
    // SIGTERM to its own process, where sigwait takes it, so main returns 0 and the process is not
    // killed by the signal.
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(output[0]);
}

} // namespace
} // namespace orbisle
