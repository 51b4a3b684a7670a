/*
 * Follows a replacement from the picked file to WordPress and back to the local copy. The new
 * local file can come from the plugin's download route, from the public URL or from the file that
 * was sent, and the tests make the earlier sources fail to reach the later ones. Other tests check
 * what becomes of the picked file, of temporary conversion files and of edits made during the
 * request. Most start with linked(), whose second argument is what WordPress holds and whose last
 * is what lies on disk, then inject answers before calling replace_remote().
 */
#include "sync/replace.hpp"

#include "support/site_fixture.hpp"

#include <vips/vips8>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace orbisle::testing {
namespace {

class ReplaceTest : public SiteTest {
protected:
    // The files sent to the plugin, in order (without the status request
    // that asks for the site's upload limit first).
    std::vector<LoggedRequest> replace_requests() const
    {
        // Filtering by method also drops the GET requests that fetch the new file back, so index 0
        // is the first file sent.
        std::vector<LoggedRequest> posts;
        for (auto& request : api_requests())
            if (request.method == "POST")
                posts.push_back(std::move(request));
        return posts;
    }
};

std::string media_path(const MediaItem& item, std::string_view tail = "")
{
    // The item must be linked, as its attachment id is read without a check. For id 7 and "/file"
    // the route is /media/7/file below the plugin's API.
    return FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + std::string(tail));
}

void write_jpeg(const fs::path& path)
{
    // The static makes libvips start once per process, however many tests call this. A real, if
    // tiny, JPEG is needed because conversion has to decode it; plain text bytes, as the other
    // tests use, would fail.
    static bool started = vips_init("test_actions") == 0;
    ASSERT_TRUE(started);
    auto image = vips::VImage::black(4, 3, vips::VImage::option()->set("bands", 3));
    image.jpegsave(path.c_str());
}

// An answer to POST .../replace with the given fields, as a plugin might send.
std::string replace_answer(const MediaItem& item, const std::string& relative_path, const std::string& hash,
                           const std::string& url)
{
    // The filename is taken from the last part of the path, so the two always agree:
    // "2026/03/photo-scaled.jpg" gives "photo-scaled.jpg".
    Json json{{"id", *item.wp_attachment_id}, {"status", "inherit"},
              {"filename", fs::path(relative_path).filename().string()},
              {"mime_type", "image/png"}, {"relative_path", relative_path}, {"hash", hash},
              {"modified_at", "2026-03-01T00:00:00Z"}, {"alt_text", ""}, {"caption", ""},
              {"description", ""}, {"url", url}};
    return json.dump();
}

TEST_F(ReplaceTest, ReplacingFromTheItemsOwnFileBringsBothSidesIntoStep)
{
    // WordPress starts with "old" and the disk with "new". Afterwards the local, remote and base
    // hashes must all be that of "new", which is what makes the item synced.
    auto item = linked("banner.png", "old", SyncStatus::pending_replace, "new");

    auto replaced = replace_remote(*state, site.id, item.id, root / "banner.png", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;

    EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
    EXPECT_EQ(replaced->local_path, path_text(root / "banner.png"));
    EXPECT_EQ(replaced->file_hash, hash_bytes("new"));
    EXPECT_EQ(replaced->local_hash, hash_bytes("new"));
    EXPECT_EQ(replaced->remote_hash, hash_bytes("new"));
    EXPECT_EQ(read_file(root / "banner.png"), "new");
    EXPECT_EQ(wp.media(*item.wp_attachment_id)->bytes, "new");
    EXPECT_EQ(*stored(item.id), *replaced);
    EXPECT_EQ(events(), std::vector<std::string>{"local_replaced: Replaced banner.png using banner.png"});
}

TEST_F(ReplaceTest, WhatHappensToThePickedFile)
{
    struct Case {
        std::string label;
        fs::path picked;
        bool tracked_by_local_only_item;
        bool picked_kept;
    };
    // A file from outside the folder belongs to the user and stays. One inside the folder would be
    // left as a second copy beside the item's own file, so it is removed, together with the
    // local-only record that tracked it.
    const Case cases[] = {
        {"outside the folder", "elsewhere/new.png", false, true},
        {"untracked inside", "Media/sub/new.png", false, false},
        {"tracked by a local-only item", "Media/new.png", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The name includes the number of media WordPress holds, which grows with each round, so
        // the rounds do not share a file or an attachment.
        auto item = linked("banner-" + std::to_string(wp.all_media().size()) + ".png", "old",
                           SyncStatus::synced, "old");
        auto picked = dir / c.picked;
        std::optional<MediaItem> other;
        if (c.tracked_by_local_only_item)
            other = local_only(picked, "fresh " + c.label);
        else
            write_file(picked, "fresh " + c.label);

        auto replaced = replace_remote(*state, site.id, item.id, picked, Conversion::NotAllowed);
        ASSERT_TRUE(replaced) << replaced.error().message;

        EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
        EXPECT_EQ(replaced->local_path, item.local_path);
        EXPECT_EQ(read_file(*item.local_path), "fresh " + c.label);
        EXPECT_EQ(on_disk(picked), c.picked_kept);
        if (other) {
            EXPECT_FALSE(stored(other->id));
        }
        // Events of earlier rounds are still in the log, so this looks for one entry instead of
        // comparing the whole list.
        EXPECT_THAT(events(),
                    ::testing::Contains("local_replaced: Replaced " + item.filename + " using new.png"));
    }
}

TEST_F(ReplaceTest, APickedFileThatTheItemEndsUpAtIsNotDeleted)
{
    // WordPress answers with the picked file's own name: the picked file is
    // the new local copy and must stay.
    auto item = linked("photo.png", "old", SyncStatus::synced, "old");
    write_file(root / "photo-new.png", "fresh");
    wp.inject("POST", media_path(item, "/replace"),
              Injection::respond(200, replace_answer(item, "2026/03/photo-new.png", hash_bytes("fresh"), "")), 1);
    // With the download refused and no URL in the answer, the file that was sent is the only
    // source left. It is also an untracked file inside the folder, the kind that is normally
    // removed after a replacement.
    wp.inject("GET", media_path(item, "/file"), Injection::respond(401, "no"));

    auto replaced = replace_remote(*state, site.id, item.id, root / "photo-new.png", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(replaced->local_path, path_text(root / "photo-new.png"));
    EXPECT_EQ(read_file(root / "photo-new.png"), "fresh");
    EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
}

TEST_F(ReplaceTest, AScaledAnswerMovesTheItemToTheScaledNameAndDropsThePlainDuplicate)
{
    // WordPress stores a large image under a "-scaled" name. The injected answer does the same
    // while its hash still matches the bytes on disk, so the item can end up synced.
    auto item = linked("photo.jpg", "old", SyncStatus::pending_replace, "new");
    wp.inject("POST", media_path(item, "/replace"),
              Injection::respond(200, replace_answer(item, "2026/03/photo-scaled.jpg", hash_bytes("new"), "")), 1);
    wp.inject("GET", media_path(item, "/file"), Injection::respond(404, ""));

    auto replaced = replace_remote(*state, site.id, item.id, root / "photo.jpg", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(replaced->filename, "photo-scaled.jpg");
    EXPECT_EQ(replaced->local_path, path_text(root / "photo-scaled.jpg"));
    EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
    EXPECT_EQ(read_file(root / "photo-scaled.jpg"), "new");
    EXPECT_FALSE(on_disk(root / "photo.jpg"));
    // The item is renamed in place; a second record for the scaled name would make the count 2.
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(ReplaceTest, WithoutPluginDownloadOrPublicUrlTheUploadFileIsCopied)
{
    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    write_file(dir / "new.png", "fresh");
    // The URL is two spaces, not an empty text, and has to count as no URL as well.
    wp.inject("POST", media_path(item, "/replace"),
              Injection::respond(200, replace_answer(item, "2026/03/banner.png", hash_bytes("fresh"), "  ")), 1);
    wp.inject("GET", media_path(item, "/file"), Injection::respond(401, "no"));

    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.png", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_file(root / "banner.png"), "fresh");
    EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
    EXPECT_EQ(read_file(dir / "new.png"), "fresh");
}

TEST_F(ReplaceTest, APublicUrlIsUsedWithTheCacheBustingTokenWhenThePluginDownloadFails)
{
    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    write_file(dir / "new.png", "fresh");
    // Only the plugin's download fails here. The replace request gets the server's normal answer,
    // so the public URL serves the bytes just sent.
    wp.inject("GET", media_path(item, "/file"), Injection::respond(500, "no"));

    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.png", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_file(root / "banner.png"), "fresh");

    // Kept in a variable because the iterator found below points into this list and is read after
    // the search.
    auto requests = wp.requests();
    auto by_url = std::ranges::find_if(requests, [](const auto& r) { return r.path.starts_with("/wp-content/"); });
    ASSERT_NE(by_url, requests.end());
    // The token is the hash of the new content, so the address changes with the file and a cache
    // cannot answer with the old picture.
    EXPECT_EQ(by_url->param("orbisle_v"), hash_bytes("fresh"));
}

// With no hash in the answer, the public URL's bytes cannot be checked: they
// never replace the user's file, and the file that was sent stays.
TEST_F(ReplaceTest, AnUncheckablePublicFileNeverReplacesTheUsersFile)
{
    auto item = linked("banner.png", "old", SyncStatus::pending_replace, "new");
    auto answer = Json::parse(
        replace_answer(item, "2026/03/banner.png", "", wp.file_url("2026/03/banner.png")));
    // Set afterwards because replace_answer() takes the hash as text and could give only an empty
    // string, not a null.
    answer["hash"] = nullptr;
    wp.inject("POST", media_path(item, "/replace"), Injection::respond(200, answer.dump()), 1);
    wp.inject("GET", media_path(item, "/file"), Injection::respond(500, "no"));
    // Different bytes are served on purpose: if the unchecked download were used, the file on disk
    // would no longer read "new".
    wp.inject("GET", "/wp-content/uploads/2026/03/banner.png", Injection::respond(200, "served by someone else"));

    auto replaced = replace_remote(*state, site.id, item.id, root / "banner.png", Conversion::NotAllowed);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_file(root / "banner.png"), "new");
    EXPECT_EQ(replaced->local_hash, hash_bytes("new"));
}

// The user saves the file again while WordPress is still answering: the new
// edit stays on disk, and the next scan sends it.
TEST_F(ReplaceTest, AnEditMadeWhileWordPressAnswersIsKept)
{
    auto item = linked("banner.png", "old", SyncStatus::pending_replace, "new");
    // The delay leaves a window of three seconds in which the file can be changed while the
    // command is still waiting.
    wp.inject("POST", media_path(item, "/replace"), Injection::delay(std::chrono::seconds(3)), 1);

    auto replacing = std::async(std::launch::async, [&] {
        return replace_remote(*state, site.id, item.id, root / "banner.png", Conversion::NotAllowed);
    });
    // The edit must wait until the server has logged the POST. Written earlier, "newer edit" could
    // be what gets sent, and nothing would have changed during the request.
    while (std::ranges::none_of(wp.requests(), [](const auto& r) { return r.method == "POST"; }))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_file(root / "banner.png", "newer edit");

    auto replaced = replacing.get();
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message,
              "banner.png changed on disk while WordPress was replacing it; the local file was kept.");
    EXPECT_EQ(read_file(root / "banner.png"), "newer edit");
    // The replacement did succeed on WordPress, so the error concerns the local side only:
    // WordPress has "new" while the disk keeps "newer edit".
    EXPECT_EQ(wp.media(*item.wp_attachment_id)->bytes, "new");
    // A name starting with a dot would be a half-finished working file left in the user's folder.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(ReplaceTest, ConversionNeedsApprovalAndItsTemporaryFileIsRemoved)
{
    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    write_jpeg(dir / "new.jpg");

    auto refused = replace_remote(*state, site.id, item.id, dir / "new.jpg", Conversion::NotAllowed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Replacement must keep the same file extension to preserve existing WordPress post URLs. Approve "
              "conversion to .png or add this as new media instead.");
    // The extension is compared before any contact with the plugin, so even the status request is
    // missing.
    EXPECT_TRUE(api_requests().empty());

    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.jpg", Conversion::Allowed);
    ASSERT_TRUE(replaced) << replaced.error().message;

    // at() throws if nothing was sent, which fails the test instead of reading past the end.
    auto sent = replace_requests().at(0);
    ASSERT_EQ(sent.parts.size(), 1u);
    auto temp_name = sent.parts[0].file_name;
    EXPECT_TRUE(temp_name.starts_with("orbisle-replacement-") && temp_name.ends_with(".png")) << temp_name;
    // These are the first bytes of the PNG signature. They show that the picture was really
    // converted and not just given a new extension.
    EXPECT_TRUE(sent.parts[0].content.starts_with("\x89PNG"));
    EXPECT_FALSE(on_disk(fs::temp_directory_path() / temp_name));
    // The item's file gets the converted bytes, not those of the JPEG that was picked.
    EXPECT_EQ(read_file(root / "banner.png"), sent.parts[0].content);
    EXPECT_EQ(replaced->sync_status, SyncStatus::synced);
    EXPECT_TRUE(on_disk(dir / "new.jpg"));
}

TEST_F(ReplaceTest, AFailedReplaceRequestRemovesTheTemporaryFileAndChangesNothing)
{
    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    write_jpeg(dir / "new.jpg");
    wp.inject("POST", media_path(item, "/replace"), Injection::respond(500, "boom"));

    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.jpg", Conversion::Allowed);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message, "WordPress returned HTTP 500 Internal Server Error: boom");
    // The temporary name is not returned to the caller, so it is read from the request the server
    // logged, which exists even though the answer was a 500.
    auto temp_name = replace_requests().at(0).parts.at(0).file_name;
    EXPECT_FALSE(on_disk(fs::temp_directory_path() / temp_name));
    EXPECT_EQ(read_file(root / "banner.png"), "old");
    // The whole record is compared: a failed request may not touch the status, the hashes or the
    // path.
    EXPECT_EQ(*stored(item.id), item);
}

TEST_F(ReplaceTest, UnlinkedItemsAreRefusedBeforeAnythingIsSent)
{
    auto item = local_only(root / "banner.png", "x");
    // The extension matches and conversion is allowed, so the missing link is the only reason left
    // to refuse.
    EXPECT_EQ(replace_remote(*state, site.id, item.id, root / "banner.png", Conversion::Allowed)
                  .error()
                  .message,
              "This item is not linked to a WordPress attachment.");
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(ReplaceTest, CleanupPlanByWhereThePickedFileLies)
{
    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    auto other_linked = linked("other.png", "o", SyncStatus::synced, "o");
    auto local = local_only(root / "local.png", "l");
    write_file(root / "untracked.png", "u");
    write_file(dir / "outside.png", "x");

    struct Case {
        fs::path path;
        SourceCleanup expected;
    };
    // An empty plan leaves the picked file alone, which holds for files outside the folder, for
    // the item's own file and for a file of another linked item. A plan with true removes the
    // file, and the id names the local-only record that goes with it.
    const Case cases[] = {
        {dir / "outside.png", {}},
        {root / "banner.png", {}},
        {root / "other.png", {}},
        {root / "untracked.png", {true, std::nullopt}},
        {root / "local.png", {true, local.id}},
        // Spelt differently, still the other linked item's file.
        {root / "sub" / ".." / "other.png", {}},
    };
    // The folder has to exist, or the path through "sub" and back would not lead to a file on
    // disk.
    fs::create_directories(root / "sub");
    for (const auto& c : cases) {
        auto plan = plan_source_cleanup(*state, site, item, c.path);
        ASSERT_TRUE(plan) << plan.error().message;
        EXPECT_EQ(*plan, c.expected) << c.path;
    }
}

} // namespace
} // namespace orbisle::testing
