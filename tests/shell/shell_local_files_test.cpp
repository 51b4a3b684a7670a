/*
 * Checks the two steps between a local file URL and a file that may be served.
 * local_file_path_from_url_path decodes the URL path or refuses it, and allowed_local_file then
 * accepts a regular file inside one of the given roots and returns its canonical path. The fixture
 * builds real folders and symbolic links, since the second step depends on what is on disk.
 */
#include "window/shell_local_files.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orbisle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(LocalFileUrl, DecodesPercentEncodedSegments)
{
    struct Case {
        std::string url_path;
        std::string path;
    };
    // Decoding happens once: 100%25%20%23one%3F becomes "100% #one?", and the new percent sign is
    // not read as another escape. Hex digits may be in either case, and %C3%A9 gives the two UTF-8
    // bytes of one letter.
    const std::vector<Case> cases{
        {"/home/ann/Sync/photo.jpg", "/home/ann/Sync/photo.jpg"},
        {"/home/ann/My%20Sync/a%20b.jpg", "/home/ann/My Sync/a b.jpg"},
        {"/tmp/100%25%20%23one%3F.png", "/tmp/100% #one?.png"},
        {"/tmp/%C3%A9t%C3%A9.webp", "/tmp/\xC3\xA9t\xC3\xA9.webp"},
        {"/tmp/%e2%82%ac.jpg", "/tmp/\xE2\x82\xAC.jpg"},
    };
    for (const auto& c : cases) {
        const auto path = local_file_path_from_url_path(c.url_path);
        ASSERT_TRUE(path) << c.url_path << ": " << path.error().message;
        EXPECT_EQ(path->string(), c.path);
    }
}

TEST(LocalFileUrl, RefusesMalformedPaths)
{
    // A path must start with a slash and have two hex digits after each percent sign. %00 is
    // refused because a zero byte would end the path early in system calls.
    for (const std::string url_path : {"relative/a.jpg", "", "/tmp/a%2", "/tmp/a%", "/tmp/a%zz.jpg",
                                       "/tmp/a%00.jpg", "%2E%2E/etc/passwd"}) {
        EXPECT_FALSE(local_file_path_from_url_path(url_path)) << url_path;
    }
}

class LocalFileCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(dir / "sync/photo.jpg", "jpg");
        write_file(dir / "sync/events/2024/a b.png", "png");
        write_file(dir / "other/sync-secret.txt", "secret");
        write_file(dir / "sync2/second.jpg", "jpg");
        write_file(dir / "outside.txt", "outside");
        // Links lead both ways: two leave the root and must be refused, while link-in.jpg stands
        // outside but resolves to a file inside and is served.
        fs::create_symlink(dir / "outside.txt", dir / "sync/link-out.txt");
        fs::create_symlink(dir / "other", dir / "sync/dir-link-out");
        fs::create_symlink(dir / "sync/photo.jpg", dir / "other/link-in.jpg");
        // The missing root must not spoil the check against the others, and sync2/ shows that a
        // trailing slash on a root does no harm.
        roots = {(dir / "sync").string(), (dir / "missing-root").string(), (dir / "sync2/").string()};
    }

    Result<fs::path> check(const fs::path& path) const { return allowed_local_file(path, roots); }

    TempDir dir;
    std::vector<std::string> roots;
};

TEST_F(LocalFileCheck, ServesRegularFilesInsideARoot)
{
    for (const auto& path : {dir / "sync/photo.jpg", dir / "sync/events/2024/a b.png", dir / "sync2/second.jpg",
                             dir / "sync/events/../photo.jpg", dir / "other/link-in.jpg"}) {
        const auto allowed = check(path);
        ASSERT_TRUE(allowed) << path << ": " << allowed.error().message;
        // The answer has links and dot-dot resolved, so sync/events/../photo.jpg and
        // other/link-in.jpg both come back as the real path of sync/photo.jpg.
        EXPECT_EQ(*allowed, fs::canonical(path));
    }
}

TEST_F(LocalFileCheck, RefusesEverythingElse)
{
    const std::vector<fs::path> refused{
        dir / "outside.txt",                 // a file beside the roots
        dir / "other/sync-secret.txt",       // a folder whose name merely starts like a root
        dir / "sync/../outside.txt",         // dot-dot out of a root
        dir / "sync/link-out.txt",           // a link inside a root pointing out
        dir / "sync/dir-link-out/sync-secret.txt", // through a linked folder
        dir / "sync/events",                 // a folder, not a file
        dir / "sync",                        // the root itself
        dir / "sync/missing.jpg",            // nothing there
        "/etc/passwd",
    };
    for (const auto& path : refused)
        EXPECT_FALSE(check(path)) << path;
}

TEST_F(LocalFileCheck, NoConnectedSiteMeansNoFiles)
{
    EXPECT_FALSE(allowed_local_file(dir / "sync/photo.jpg", std::vector<std::string>{}));
    // An empty root must match nothing; taken as a plain prefix it would match every path.
    EXPECT_FALSE(allowed_local_file(dir / "sync/photo.jpg", std::vector<std::string>{""}));
}

} // namespace
} // namespace orbisle
