/*
 * Covers the metadata update, which goes to WordPress, and the accept and resume pair, which works
 * on the stored item. Update tests compare the request sent, the item returned and the item
 * stored. Accept and resume tests run an item through both calls and expect its first status back,
 * and the last test feeds resumed_status() bare items to check how a status is worked out from the
 * hashes.
 */
#include "sync/metadata.hpp"

#include "support/site_fixture.hpp"

namespace orbisle::testing {
namespace {

using MetadataTest = SiteTest;

TEST_F(MetadataTest, UpdateSendsTheThreeTextsAsGivenAndStoresTheAnswer)
{
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    // Old texts are stored first, so an empty field that was skipped instead of sent and saved
    // would still show up as "old alt" or "old caption".
    item.alt_text = "old alt";
    item.caption = "old caption";
    save(item);

    auto updated = update_metadata(*state, site.id, item.id, MetadataInput{"", "", ""});
    ASSERT_TRUE(updated) << updated.error().message;

    auto sent = api_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "PATCH");
    // The whole body is compared, so leaving out an empty text, adding a field or changing the key
    // order fails here.
    EXPECT_EQ(sent[0].body, R"({"alt_text":"","caption":"","description":""})");
    EXPECT_EQ(updated->alt_text, "");
    EXPECT_EQ(updated->caption, "");
    EXPECT_EQ(updated->sync_status, SyncStatus::synced);
    EXPECT_EQ(*stored(item.id), *updated);
    // Metadata changes are not part of the activity log.
    EXPECT_TRUE(events().empty());
}

TEST_F(MetadataTest, UpdateKeepsWhatWordPressAcceptedRatherThanWhatWasSent)
{
    // The answer differs from the request on purpose: alt text comes back without its spaces and
    // the caption "c" comes back empty. The hash matches the item's bytes, so only the texts
    // change.
    auto item = linked("photo.jpg", "pixels", SyncStatus::synced, "pixels");
    auto answer = R"({"id":)" + std::to_string(*item.wp_attachment_id)
                  + R"(,"status":"inherit","filename":"photo.jpg","mime_type":"image/jpeg",)"
                    R"("relative_path":"2026/03/photo.jpg","hash":")"
                  + hash_bytes("pixels") + R"(","modified_at":"x","alt_text":"trimmed","caption":"",)"
                    R"("description":"","url":")" + wp.file_url("2026/03/photo.jpg") + "\"}";
    wp.inject("PATCH", FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id)),
              Injection::respond(200, answer, {{"Content-Type", "application/json"}}));

    auto updated = update_metadata(*state, site.id, item.id, MetadataInput{"  trimmed  ", "c", "d"});
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->alt_text, "trimmed");
    EXPECT_EQ(updated->caption, "");
}

TEST_F(MetadataTest, UpdateRefusesALocalOnlyItemWithoutARequest)
{
    auto item = local_only(root / "photo.jpg", "pixels");
    auto updated = update_metadata(*state, site.id, item.id, MetadataInput{"a", "b", "c"});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().message, "This item is not linked to a WordPress attachment.");
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(MetadataTest, AcceptThenResumeRestoresTheStatusExactly)
{
    for (auto status : acceptable_statuses) {
        SCOPED_TRACE(std::string(to_text(status)));
        auto item = blank_item("photo.jpg", status);
        // Only a local hash is set. Accepting has to copy it and leave the remote one empty,
        // without inventing a value.
        item.local_hash = "sha256:aa";
        save(item);

        auto accepted = ignore_media_difference(*state, site.id, item.id);
        ASSERT_TRUE(accepted) << accepted.error().message;
        EXPECT_EQ(accepted->sync_status, SyncStatus::ignored);
        EXPECT_EQ(accepted->ignored_status, status);
        EXPECT_EQ(accepted->ignored_local_hash, "sha256:aa");
        EXPECT_EQ(accepted->ignored_remote_hash, std::nullopt);
        EXPECT_TRUE(accepted->ignored_at.has_value());
        EXPECT_EQ(*stored(item.id), *accepted);

        // Accepting again changes nothing.
        EXPECT_EQ(*ignore_media_difference(*state, site.id, item.id), *accepted);

        auto resumed = unignore_media_difference(*state, site.id, item.id);
        ASSERT_TRUE(resumed);
        EXPECT_EQ(resumed->sync_status, status);
        // All four traces of the acceptance must go, not just the status; leftovers would describe
        // a difference that is no longer accepted.
        EXPECT_FALSE(resumed->ignored_status || resumed->ignored_local_hash || resumed->ignored_remote_hash
                     || resumed->ignored_at);
        EXPECT_EQ(*stored(item.id), *resumed);

        // Resuming an item that is not accepted changes nothing.
        EXPECT_EQ(*unignore_media_difference(*state, site.id, item.id), *resumed);
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(MetadataTest, AcceptRefusesStatusesThatAreNotDifferences)
{
    for (auto status : {SyncStatus::conflict, SyncStatus::synced, SyncStatus::trashed}) {
        auto item = save(blank_item("logo.png", status));
        auto accepted = ignore_media_difference(*state, site.id, item.id);
        ASSERT_FALSE(accepted);
        EXPECT_EQ(accepted.error().message,
                  "logo.png cannot be accepted because it is " + std::string(to_text(status)) + ".");
        // A refusal must come before any write, so the stored item still equals the one saved
        // above.
        EXPECT_EQ(*stored(item.id), item);
    }
}

TEST_F(MetadataTest, UnknownItemsFailWithTheStoreText)
{
    // A fresh id matches no row, and the store's own error text has to reach the caller unchanged.
    EXPECT_EQ(ignore_media_difference(*state, site.id, new_uuid()).error().message, "Query returned no rows");
    EXPECT_EQ(unignore_media_difference(*state, site.id, new_uuid()).error().message, "Query returned no rows");
}

// resumed_status() needs only a MediaItem, so this test runs without the site fixture, its store
// or its server.
TEST(ResumedStatus, WorksTheStatusOutAgainWhenTheAcceptedOneIsLost)
{
    struct Case {
        std::optional<SyncStatus> ignored_status;
        bool linked;
        std::optional<std::string> local, remote, base;
        SyncStatus expected;
    };
    // A remembered pending_replace wins, although L, R and B all differ and would otherwise mean a
    // conflict. Without a remembered status the hashes decide: equal sides are synced, no hashes
    // at all is an error, a missing local file is downloaded, and a missing remote file or link
    // means an upload. If both sides exist and differ, the base tells who changed: local equal to
    // base means download, remote equal to base means replace. With no base the local file is
    // sent, and with both changed it is a conflict.
    const Case cases[] = {
        {SyncStatus::pending_replace, true, "L", "R", "B", SyncStatus::pending_replace},
        {std::nullopt, true, "H", "H", std::nullopt, SyncStatus::synced},
        {SyncStatus::synced, true, "H", "H", "H", SyncStatus::synced},
        {std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, SyncStatus::error},
        {std::nullopt, true, std::nullopt, "R", "B", SyncStatus::pending_download},
        {std::nullopt, true, "L", std::nullopt, "B", SyncStatus::pending_upload},
        {std::nullopt, false, "L", "R", std::nullopt, SyncStatus::pending_upload},
        {std::nullopt, true, "B", "R", "B", SyncStatus::pending_download},
        {std::nullopt, true, "L", "B", "B", SyncStatus::pending_replace},
        {std::nullopt, true, "L", "R", std::nullopt, SyncStatus::pending_replace},
        {std::nullopt, true, "L", "R", "B", SyncStatus::conflict},
    };
    for (const auto& c : cases) {
        MediaItem item;
        item.sync_status = SyncStatus::ignored;
        item.ignored_status = c.ignored_status;
        // The rows vary only in whether an id is present; its value plays no part in the expected
        // results.
        if (c.linked)
            item.wp_attachment_id = 7;
        item.local_hash = c.local;
        item.remote_hash = c.remote;
        item.file_hash = c.base;
        EXPECT_EQ(resumed_status(item), c.expected)
            << (c.ignored_status ? to_text(*c.ignored_status) : "-") << " " << c.local.value_or("-") << " " << c.remote.value_or("-")
            << " " << c.base.value_or("-");
    }
}

} // namespace
} // namespace orbisle::testing
