#include "sync/uploads.hpp"

#include "sync/replace.hpp"

#include "support/site_fixture.hpp"

#include <algorithm>

namespace orbisle::testing {
namespace {

using UploadTest = SiteTest;

TEST_F(UploadTest, TheLocalFileTakesTheNameWordPressGaveTheAttachment)
{
    struct Case {
        std::string label;
        bool taken_in_wordpress;
        bool scaled;
        std::string expected_name;
        SyncStatus expected_status;
    };
    const Case cases[] = {
        {"same name", false, false, "photo.jpg", SyncStatus::synced},
        {"numbered", true, false, "photo-1.jpg", SyncStatus::synced},
        // WordPress keeps a scaled-down copy with other bytes: the local
        // original is newer than what WordPress serves.
        {"scaled", false, true, "photo-scaled.jpg", SyncStatus::pending_replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        wp.clear_requests();
        for (const auto& media : wp.all_media())
            wp.remove_media(media.id);
        for (const auto& item : items()) {
            auto store = state->store.lock();
            (void)(*store)->delete_item(site.id, item.id);
        }
        fs::remove_all(root);
        fs::create_directories(root / "Trash");

        if (c.taken_in_wordpress)
            wp.add_media(fake_media("photo.jpg", "someone else's"));
        wp.set_scale_uploads(c.scaled);
        auto item = local_only(root / "photo.jpg", "pixels");

        auto uploaded = upload_media(*state, site.id, item.id);
        ASSERT_TRUE(uploaded) << uploaded.error().message;

        auto media = wp.media(*uploaded->wp_attachment_id);
        ASSERT_TRUE(media);
        EXPECT_EQ(uploaded->id, item.id);
        EXPECT_EQ(uploaded->filename, c.expected_name);
        EXPECT_EQ(uploaded->remote_path, "2026/03/" + c.expected_name);
        EXPECT_EQ(uploaded->local_path, path_text(root / c.expected_name));
        EXPECT_EQ(read_file(root / c.expected_name), "pixels");
        EXPECT_EQ(on_disk(root / "photo.jpg"), c.expected_name == "photo.jpg");
        EXPECT_EQ(uploaded->sync_status, c.expected_status);
        EXPECT_EQ(uploaded->local_hash, hash_bytes("pixels"));
        EXPECT_EQ(uploaded->remote_hash, hash_bytes(media->bytes));
        if (c.expected_status == SyncStatus::synced) {
            EXPECT_EQ(uploaded->file_hash, hash_bytes("pixels"));
        }
        EXPECT_EQ(*stored(item.id), *uploaded);
        EXPECT_THAT(events(), ::testing::Contains("uploaded: Uploaded " + c.expected_name));
    }
}

TEST_F(UploadTest, AnItemWithoutLocalPathFailsBeforeAnyRequest)
{
    auto item = save(blank_item("photo.jpg", SyncStatus::pending_upload));
    auto uploaded = upload_media(*state, site.id, item.id);
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().message, "This item has no local file path.");
    EXPECT_TRUE(wp.requests().empty());
}

TEST_F(UploadTest, UploadingAnItemDeletedInWordPressLinksANewAttachment)
{
    auto item = local_only(root / "photo.jpg", "pixels");
    item.sync_status = SyncStatus::deleted_on_remote;
    save(item);

    auto uploaded = upload_media(*state, site.id, item.id);
    ASSERT_TRUE(uploaded) << uploaded.error().message;
    EXPECT_TRUE(uploaded->wp_attachment_id);
    EXPECT_EQ(uploaded->sync_status, SyncStatus::synced);
    EXPECT_EQ(wp.all_media().size(), 1u);
}

TEST_F(UploadTest, UploadingAnItemAlreadyInStepAnswersItUnchanged)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    wp.clear_requests();

    auto uploaded = upload_media(*state, site.id, item.id);
    ASSERT_TRUE(uploaded) << uploaded.error().message;
    EXPECT_EQ(*uploaded, item);
    EXPECT_EQ(wp.all_media().size(), 1u);
    EXPECT_TRUE(api_requests().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(UploadTest, PendingRunsUploadsInNameOrderThenReplacements)
{
    local_only(root / "b.jpg", "b");
    local_only(root / "a.jpg", "a");
    auto changed = linked("c.jpg", "c", SyncStatus::pending_replace, "c edited");

    auto items = upload_pending(*state, site.id);
    ASSERT_TRUE(items) << items.error().message;

    std::vector<std::string> sent;
    for (const auto& request : api_requests())
        if (request.method == "POST")
            sent.push_back(request.path + " " + (request.parts.empty() ? "" : request.parts[0].file_name));
    auto replace = FakePluginServer::api("/media/" + std::to_string(*changed.wp_attachment_id) + "/replace");
    EXPECT_EQ(sent, (std::vector<std::string>{FakePluginServer::api("/media") + " a.jpg",
                                               FakePluginServer::api("/media") + " b.jpg", replace + " c.jpg"}));
    ASSERT_EQ(items->size(), 3u);
    for (const auto& item : *items)
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
    EXPECT_EQ(wp.media(*changed.wp_attachment_id)->bytes, "c edited");
}

TEST_F(UploadTest, PendingStopsAtTheFirstFailure)
{
    auto a = local_only(root / "a.jpg", "a");
    auto b = local_only(root / "b.jpg", "b");
    linked("c.jpg", "c", SyncStatus::pending_replace, "c edited");
    wp.inject("POST", FakePluginServer::api("/media"), Injection::respond(413, "too big"), 1);

    auto items = upload_pending(*state, site.id);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().message, "WordPress returned HTTP 413 Payload Too Large: too big");
    EXPECT_EQ(std::ranges::count_if(api_requests(), [](const auto& r) { return r.method == "POST"; }), 1);
    EXPECT_EQ(*stored(a.id), a);
    EXPECT_EQ(*stored(b.id), b);
}

TEST_F(UploadTest, PendingReplacesAFreshUploadThatCameBackChanged)
{
    wp.set_scale_uploads(true);
    auto item = local_only(root / "photo.jpg", "pixels");

    auto items = upload_pending(*state, site.id);
    ASSERT_TRUE(items) << items.error().message;

    auto after = *stored(item.id);
    EXPECT_EQ(after.sync_status, SyncStatus::synced);
    EXPECT_EQ(after.local_path, path_text(root / "photo-scaled.jpg"));
    EXPECT_EQ(wp.media(*after.wp_attachment_id)->bytes, "pixels");
    EXPECT_THAT(events(), ::testing::UnorderedElementsAre(
                                      "local_replaced: Replaced photo-scaled.jpg using photo-scaled.jpg",
                                      "uploaded: Uploaded photo-scaled.jpg"));
}

TEST_F(UploadTest, PendingReplaceWithoutLocalPathNamesTheFile)
{
    auto item = blank_item("c.jpg", SyncStatus::pending_replace);
    item.wp_attachment_id = 99;
    save(item);
    EXPECT_EQ(upload_pending(*state, site.id).error().message, "c.jpg has no local file path.");
}

// A file larger than the site accepts is refused before any of it is sent,
// with the limit in the message; the site is asked for its limit once per
// run, and only when something is about to be sent.
class UploadLimitTest : public ::testing::Test, public TestSite {
protected:
    UploadLimitTest() : TestSite(limited()) {}
    static FakePluginServer::Options limited()
    {
        FakePluginServer::Options options;
        options.max_upload_size = 1000;
        return options;
    }
    std::size_t asked_for_status()
    {
        return std::ranges::count_if(api_requests(),
                                     [](const auto& r) { return r.path == FakePluginServer::api("/status"); });
    }
    std::size_t sent()
    {
        return std::ranges::count_if(api_requests(), [](const auto& r) { return r.method == "POST"; });
    }
};

TEST_F(UploadLimitTest, AFileAboveTheSitesLimitIsRefusedBeforeAnythingIsSent)
{
    auto big = local_only(root / "big.jpg", std::string(1536, 'b'));
    auto refused = upload_media(*state, site.id, big.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "big.jpg is 1.5 KB, more than the largest upload this site accepts (1000 bytes); it was not sent.");
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(*stored(big.id), big);

    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    write_file(dir / "new.png", std::string(1001, 'n'));
    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.png", Conversion::NotAllowed);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message,
              "new.png is 1001 bytes, more than the largest upload this site accepts (1000 bytes); it was not sent.");
    EXPECT_EQ(sent(), 0u);

    // At the limit itself a file goes.
    auto fits = local_only(root / "fits.jpg", std::string(1000, 'f'));
    EXPECT_TRUE(upload_media(*state, site.id, fits.id));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(UploadLimitTest, ARunAsksForTheLimitOnceAndOnlyWhenItSendsSomething)
{
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_EQ(asked_for_status(), 0u);

    local_only(root / "a.jpg", "a");
    local_only(root / "b.jpg", "b");
    linked("c.jpg", "c", SyncStatus::pending_replace, "c edited");
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(asked_for_status(), 1u);
}

} // namespace
} // namespace orbisle::testing
