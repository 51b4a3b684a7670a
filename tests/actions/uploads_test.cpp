/*
 * Exercises sending local files to WordPress, one at a time with upload_media and in runs with
 * upload_pending, which uploads new files first and then sends replacements for changed ones. The
 * tests read the fake server's request record to prove what was sent and in which order, and
 * compare rows and log entries for what was kept. A run stops at a failure, but a file that fails
 * the same way in two runs is skipped until its content changes, so several tests call
 * upload_pending repeatedly and depend on the order of those calls. The last fixture gives the
 * site an upload limit and checks that it is applied before sending.
 */
#include "sync/uploads.hpp"

#include "sync/replace.hpp"

#include "support/site_fixture.hpp"

#include <algorithm>
#include <sys/stat.h>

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
    // In the numbered case WordPress already holds a photo.jpg, so the attachment, and with it the
    // local file, becomes photo-1.jpg. In the scaled case the name becomes photo-scaled.jpg and
    // the served bytes differ from the local ones.
    const Case cases[] = {
        {"same name", false, false, "photo.jpg", SyncStatus::synced},
        {"numbered", true, false, "photo-1.jpg", SyncStatus::synced},
        // WordPress keeps a scaled-down copy with other bytes: the local
        // original is newer than what WordPress serves.
        {"scaled", false, true, "photo-scaled.jpg", SyncStatus::pending_replace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one fixture, so requests, attachments, rows and files from the previous
        // round are cleared first. A photo.jpg left on the server would turn the next upload into
        // a numbered one.
        wp.clear_requests();
        for (const auto& media : wp.all_media())
            wp.remove_media(media.id);
        for (const auto& item : items()) {
            // The lock is released at the end of each pass, so it is not held when upload_media
            // runs on the same state.
            auto store = state->store.lock();
            (void)(*store)->delete_item(site.id, item.id);
        }
        fs::remove_all(root);
        // Removing the root took the Trash folder with it, so both are made again.
        fs::create_directories(root / "Trash");

        if (c.taken_in_wordpress)
            wp.add_media(fake_media("photo.jpg", "someone else's"));
        wp.set_scale_uploads(c.scaled);
        auto item = local_only(root / "photo.jpg", "pixels");

        auto uploaded = upload_media(*state, site.id, item.id);
        ASSERT_TRUE(uploaded) << uploaded.error().message;

        auto media = wp.media(*uploaded->wp_attachment_id);
        ASSERT_TRUE(media);
        // The upload updates the existing row in place; it does not create a second one for the
        // attachment.
        EXPECT_EQ(uploaded->id, item.id);
        EXPECT_EQ(uploaded->filename, c.expected_name);
        EXPECT_EQ(uploaded->remote_path, "2026/03/" + c.expected_name);
        EXPECT_EQ(uploaded->local_path, path_text(root / c.expected_name));
        EXPECT_EQ(read_file(root / c.expected_name), "pixels");
        // When the name changed, the old file must be gone: it is renamed and not copied.
        EXPECT_EQ(on_disk(root / "photo.jpg"), c.expected_name == "photo.jpg");
        EXPECT_EQ(uploaded->sync_status, c.expected_status);
        EXPECT_EQ(uploaded->local_hash, hash_bytes("pixels"));
        // Taken from the bytes the server holds. In the scaled case they are not "pixels", so the
        // two hashes differ and the status is pending_replace.
        EXPECT_EQ(uploaded->remote_hash, hash_bytes(media->bytes));
        // Both sides share one hash just when they are in step, so file_hash is checked for that
        // status alone.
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
    // Looks at the full request record, not just the API calls, so a file download would show up
    // too.
    EXPECT_TRUE(wp.requests().empty());
}

TEST_F(UploadTest, UploadingAnItemDeletedInWordPressLinksANewAttachment)
{
    auto item = local_only(root / "photo.jpg", "pixels");
    // The file is still in the folder although the row says that its attachment is gone, so the
    // upload has to create a new one.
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
    // Drops what was recorded during set-up, so the check below sees just what upload_media sends.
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
    // b.jpg is created before a.jpg, so finding a first below proves sorting by name and not order
    // of creation.
    local_only(root / "b.jpg", "b");
    local_only(root / "a.jpg", "a");
    auto changed = linked("c.jpg", "c", SyncStatus::pending_replace, "c edited");

    auto items = upload_pending(*state, site.id);
    ASSERT_TRUE(items) << items.error().message;

    std::vector<std::string> sent;
    // Keeps the POST requests and pairs each path with the file name of its first part, which
    // shows both the order and the kind of request.
    for (const auto& request : api_requests())
        if (request.method == "POST")
            sent.push_back(request.path + " " + (request.parts.empty() ? "" : request.parts[0].file_name));
    // A replacement goes to the attachment's own replace route, whereas a new file goes to /media.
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
    // The final 1 limits the fault to one answer. A second upload would succeed, so the single
    // POST counted below shows that the run stopped by itself.
    wp.inject("POST", FakePluginServer::api("/media"), Injection::respond(413, "too big"), 1);

    auto items = upload_pending(*state, site.id);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().message, "WordPress returned HTTP 413 Payload Too Large: too big");
    EXPECT_EQ(std::ranges::count_if(api_requests(), [](const auto& r) { return r.method == "POST"; }), 1);
    // Unchanged rows mean that both files are still pending for the next run.
    EXPECT_EQ(*stored(a.id), a);
    EXPECT_EQ(*stored(b.id), b);
}

TEST_F(UploadTest, PendingReplacesAFreshUploadThatCameBackChanged)
{
    // The upload comes back scaled, which leaves the item at pending_replace. The same run then
    // reaches its replacements and sends the original bytes, so the item ends up synced after one
    // call.
    wp.set_scale_uploads(true);
    auto item = local_only(root / "photo.jpg", "pixels");

    auto items = upload_pending(*state, site.id);
    ASSERT_TRUE(items) << items.error().message;

    auto after = *stored(item.id);
    EXPECT_EQ(after.sync_status, SyncStatus::synced);
    // The local file took the scaled name after the upload, and the replacement keeps that name.
    EXPECT_EQ(after.local_path, path_text(root / "photo-scaled.jpg"));
    EXPECT_EQ(wp.media(*after.wp_attachment_id)->bytes, "pixels");
    EXPECT_THAT(events(), ::testing::UnorderedElementsAre(
                                      "local_replaced: Replaced photo-scaled.jpg using photo-scaled.jpg",
                                      "uploaded: Uploaded photo-scaled.jpg"));
}

// The page's pulses run upload_pending again and again. A file WordPress
// refuses ends one run; refused the same way the next time, it is named in
// the activity log once and skipped, the files after it go, and it is not
// sent again until it changes.
TEST_F(UploadTest, PendingSkipsAFileRefusedTheSameWayTwiceUntilItChanges)
{
    // Its name sorts before photo.jpg, so it would block the photo if the run kept stopping at it.
    local_only(root / "a-setup.exe", "MZ");
    auto photo = local_only(root / "photo.jpg", "p");
    const auto log = events();
    // Returns the names of newly uploaded files and then clears the record, so a call reports what
    // was sent since the previous one. Replacements use another path and are not counted.
    const auto uploads_sent = [&] {
        std::vector<std::string> names;
        for (const auto& request : api_requests())
            if (request.method == "POST" && request.path == FakePluginServer::api("/media"))
                names.push_back(request.parts.at(0).file_name);
        wp.clear_requests();
        return names;
    };
    const std::string refusal = "WordPress returned HTTP 400 Bad Request: {\"code\":\"rest_upload_error\","
                                "\"message\":\"Sorry, you are not allowed to upload this file type.\","
                                "\"data\":{\"status\":400}}";

    // The first refusal ends the run, and photo.jpg is not tried.
    auto first = upload_pending(*state, site.id);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, refusal);
    EXPECT_EQ(uploads_sent(), std::vector<std::string>{"a-setup.exe"});

    // One refusal is not enough to skip the file, so it is sent once more. The same answer a
    // second time lets the run continue with photo.jpg and succeed.
    auto second = upload_pending(*state, site.id);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(uploads_sent(), (std::vector<std::string>{"a-setup.exe", "photo.jpg"}));
    EXPECT_TRUE(stored(photo.id)->wp_attachment_id);
    // The list covers both runs and must match in full, so the first refusal left no entry in the
    // log.
    EXPECT_THAT(events_since(log),
                ::testing::UnorderedElementsAre("uploaded: Uploaded photo.jpg",
                                                "uploaded: Could not send a-setup.exe to WordPress: " + refusal +
                                                    " (skipped until the file changes)"));

    const auto reported = events();
    // The third run neither sends the refused file nor reports it again.
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_THAT(uploads_sent(), ::testing::IsEmpty());
    EXPECT_EQ(events(), reported);

    // New content ends the skip and starts the count afresh, so the next refusal ends the run just
    // as the first one did.
    write_file(root / "a-setup.exe", "MZ, rebuilt");
    EXPECT_FALSE(upload_pending(*state, site.id));
    EXPECT_EQ(uploads_sent(), std::vector<std::string>{"a-setup.exe"});
}

// A replacement that cannot be made from the file (here: the attachment's
// name has no extension to keep) fails the same way at every attempt; it
// must not hold back the replacements after it either.
TEST_F(UploadTest, PendingSkipsAReplacementThatCannotBeMadeFromTheFile)
{
    linked("a-notes", "n", SyncStatus::pending_replace, "n edited");
    const auto photo = linked("photo.jpg", "p", SyncStatus::pending_replace, "p edited");
    const auto log = events();

    auto first = upload_pending(*state, site.id);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "Current media filename has no extension.");
    // The same message for the second time, so the run passes over a-notes and gets to photo.jpg.
    auto second = upload_pending(*state, site.id);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(wp.media(*photo.wp_attachment_id)->bytes, "p edited");
    EXPECT_THAT(events_since(log),
                ::testing::Contains("local_replaced: Could not send a-notes to WordPress: Current media filename has "
                                    "no extension. (skipped until the file changes)"));
}

// The site failing, unreachable or refusing the credentials says nothing
// about the file: such a run ends every time, and the file is never skipped.
TEST_F(UploadTest, PendingNeverSkipsAFileForTheSitesOwnFailures)
{
    auto item = local_only(root / "photo.jpg", "p");
    // Three answers of 503 cover the three attempts below, and the fourth run gets the server's
    // normal answer. Two identical refusals of the file would already have caused a skip; here the
    // file still goes after three.
    wp.inject("POST", FakePluginServer::api("/media"), Injection::respond(503, "maintenance"), 3);
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto result = upload_pending(*state, site.id);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "WordPress returned HTTP 503 Service Unavailable: maintenance");
    }
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_TRUE(stored(item.id)->wp_attachment_id);
}

TEST(RefusedBySite, OnlyTheSitesAnswerAboutTheFileCounts)
{
    // refused_by_site judges by the message text alone. Among the statuses tried, 400, 413 and 415
    // concern the file, while 401, 403, 404, 408, 429 and the 5xx ones do not. A text without a
    // complete status, such as one ending in "HTTP 4", does not count either.
    const struct {
        std::string_view message;
        bool refused;
    } cases[] = {
        {"WordPress returned HTTP 400 Bad Request: not allowed", true},
        {"WordPress returned HTTP 413 Payload Too Large: too big", true},
        {"WordPress returned HTTP 415 Unsupported Media Type: ", true},
        {"WordPress returned HTTP 401 Unauthorized: log in", false},
        {"WordPress returned HTTP 403 Forbidden: no", false},
        {"WordPress returned HTTP 404 Not Found: ", false},
        {"WordPress returned HTTP 408 Request Timeout: ", false},
        {"WordPress returned HTTP 429 Too Many Requests: ", false},
        {"WordPress returned HTTP 500 Internal Server Error: oops", false},
        {"WordPress returned HTTP 503 Service Unavailable: ", false},
        {"Couldn't connect to server", false},
        {"WordPress returned HTTP 4", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused_by_site(c.message), c.refused) << c.message;
}

// A named pipe where a pending file was is no file: it must not hold an
// upload up waiting for a writer.
TEST_F(UploadTest, APipeInPlaceOfAFileIsRefusedWithoutWaiting)
{
    auto item = local_only(root / "photo.jpg", "p");
    fs::remove(root / "photo.jpg");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((root / "photo.jpg").c_str(), 0644), 0);

    auto uploaded = upload_media(*state, site.id, item.id);
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().message, path_text(root / "photo.jpg") + " is not a file.");
    // The failed upload_media call above does not count towards the two failures: the first run
    // still fails, and the second one skips the item.
    EXPECT_FALSE(upload_pending(*state, site.id));
    EXPECT_TRUE(upload_pending(*state, site.id));
    EXPECT_THAT(api_requests(), ::testing::IsEmpty());
}

TEST_F(UploadTest, PendingReplaceWithoutLocalPathNamesTheFile)
{
    auto item = blank_item("c.jpg", SyncStatus::pending_replace);
    // The id makes this a replacement of an existing attachment, while the local path stays unset.
    // The error names the file because a run can cover many items.
    item.wp_attachment_id = 99;
    save(item);
    EXPECT_EQ(upload_pending(*state, site.id).error().message, "c.jpg has no local file path.");
}

// A file larger than the site accepts is refused before any of it is sent,
// with the limit in the message; the site is asked for its limit once per
// run, and only when something is about to be sent.
class UploadLimitTest : public ::testing::Test, public TestSite {
protected:
    // limited is static because it is called while the base class is still being constructed,
    // before the rest of the object exists.
    UploadLimitTest() : TestSite(limited()) {}
    static FakePluginServer::Options limited()
    {
        FakePluginServer::Options options;
        options.max_upload_size = 1000;
        return options;
    }
    // These tests do not clear the request record, so both counters add up from the start of the
    // test.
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
    // 1536 bytes divided by 1024 gives the 1.5 KB in the message; sizes below 1024, such as the
    // limit itself, are printed in bytes.
    auto big = local_only(root / "big.jpg", std::string(1536, 'b'));
    auto refused = upload_media(*state, site.id, big.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "big.jpg is 1.5 KB, more than the largest upload this site accepts (1000 bytes); it was not sent.");
    EXPECT_EQ(sent(), 0u);
    EXPECT_EQ(*stored(big.id), big);

    auto item = linked("banner.png", "old", SyncStatus::synced, "old");
    // One byte over the limit, and outside the site's folder: the check applies to the file given
    // as replacement, not to the item's current one.
    write_file(dir / "new.png", std::string(1001, 'n'));
    auto replaced = replace_remote(*state, site.id, item.id, dir / "new.png", Conversion::NotAllowed);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message,
              "new.png is 1001 bytes, more than the largest upload this site accepts (1000 bytes); it was not sent.");
    EXPECT_EQ(sent(), 0u);

    // At the limit itself a file goes.
    auto fits = local_only(root / "fits.jpg", std::string(1000, 'f'));
    // 1000 bytes against a limit of 1000 is accepted, so the refusal starts at 1001.
    EXPECT_TRUE(upload_media(*state, site.id, fits.id));
    EXPECT_EQ(sent(), 1u);
}

TEST_F(UploadLimitTest, ARunAsksForTheLimitOnceAndOnlyWhenItSendsSomething)
{
    // With nothing pending the run succeeds without asking for the limit.
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_EQ(asked_for_status(), 0u);

    local_only(root / "a.jpg", "a");
    local_only(root / "b.jpg", "b");
    linked("c.jpg", "c", SyncStatus::pending_replace, "c edited");
    ASSERT_TRUE(upload_pending(*state, site.id));
    EXPECT_EQ(sent(), 3u);
    // The total for both runs: three files were sent after a single question.
    EXPECT_EQ(asked_for_status(), 1u);
}

} // namespace
} // namespace orbisle::testing
