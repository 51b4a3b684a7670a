#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "sync/metadata.hpp"
#include "sync/replace.hpp"
#include "sync/trash.hpp"
#include "sync/uploads.hpp"

#include "support/site_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace orbisle::testing {
namespace {

using LockingTest = SiteTest;

// While WordPress keeps a request waiting, the store stays free for every
// other command.
TEST_F(LockingTest, NoCommandHoldsTheStoreLockWhileWordPressAnswers)
{
    using Body = std::function<void(const MediaItem&)>;
    struct Case {
        std::string label;
        std::string method;
        std::string tail; // after /media/{id}; the upload route has no id
        SyncStatus status;
        Body run;
    };
    const Case cases[] = {
        {"upload", "POST", "", SyncStatus::pending_upload,
         [&](const MediaItem& item) { (void)upload_media(*state, site.id, item.id); }},
        {"replace", "POST", "/replace", SyncStatus::pending_replace,
         [&](const MediaItem& item) {
             (void)replace_remote(*state, site.id, item.id, *item.local_path, Conversion::NotAllowed);
         }},
        {"metadata", "PATCH", "", SyncStatus::synced,
         [&](const MediaItem& item) { (void)update_metadata(*state, site.id, item.id, MetadataInput{"a", "", ""}); }},
        {"trash", "DELETE", "", SyncStatus::synced,
         [&](const MediaItem& item) { (void)delete_remote(*state, site.id, item.id); }},
        {"restore", "POST", "/restore", SyncStatus::trashed,
         [&](const MediaItem& item) { (void)restore_remote(*state, site.id, item.id); }},
        {"permanent delete", "POST", "/permanent-delete", SyncStatus::trashed,
         [&](const MediaItem& item) { (void)delete_permanently_remote(*state, site.id, item.id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto item = linked("photo-" + std::to_string(wp.all_media().size()) + ".jpg", "old", c.status, "new");
        auto stalling = std::make_unique<FakePluginServer>();
        auto route = c.tail.empty() && c.method == "POST"
                         ? FakePluginServer::api("/media")
                         : FakePluginServer::api("/media/" + std::to_string(*item.wp_attachment_id) + c.tail);
        stalling->inject(c.method, route, Injection::stall());
        {
            auto store = state->store.lock();
            auto moved = site;
            moved.url = stalling->url();
            ASSERT_TRUE((*store)->save_site(moved));
        }

        auto command = std::async(std::launch::async, [&] { c.run(item); });
        while (stalling->requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));

        auto locked = std::async(std::launch::async, [&] { return state->store.lock().has_value(); });
        auto free = locked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Stopping the server ends the stalled request either way.
        stalling.reset();
        command.get();
        EXPECT_TRUE(free);
        EXPECT_TRUE(locked.get());
    }
}

// A pulse and a click at once: the second run waits for the first and finds
// nothing left to send, and a refresh waits for an upload in flight instead
// of listing its new attachment as a second item.
TEST_F(LockingTest, OverlappingRunsOfOneSiteSendEachFileOnce)
{
    local_only(root / "a.jpg", "aaa");
    local_only(root / "b.jpg", "bbb");
    // Slow answers, so that both runs would be sending at the same time.
    wp.inject("POST", FakePluginServer::api("/media"), Injection::delay(std::chrono::milliseconds(300)));
    Dispatcher dispatcher(*state, default_commands());

    std::vector<std::future<Result<Json>>> answers;
    for (const char* command : {"upload_pending", "upload_pending", "refresh_remote_media", "upload_pending"}) {
        auto answer = std::make_shared<std::promise<Result<Json>>>();
        answers.push_back(answer->get_future());
        dispatcher.dispatch(command, Json{{"siteId", site.id}},
                            [answer](Result<Json> result) { answer->set_value(std::move(result)); });
    }
    for (auto& answer : answers) {
        auto result = answer.get();
        EXPECT_TRUE(result) << result.error().message;
    }

    EXPECT_EQ(wp.all_media().size(), 2u);
    const auto uploads = std::ranges::count_if(wp.requests(), [](const LoggedRequest& r) {
        return r.method == "POST" && r.path == FakePluginServer::api("/media");
    });
    EXPECT_EQ(uploads, 2);
    auto listed = items();
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& item : listed) {
        EXPECT_EQ(item.sync_status, SyncStatus::synced) << item.filename;
        EXPECT_TRUE(item.wp_attachment_id) << item.filename;
    }
}

} // namespace
} // namespace orbisle::testing
