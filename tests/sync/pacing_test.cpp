// What the page paces a site by: the listing pages a refresh read, the
// cheap look between refreshes, and the pause a site asks for, which holds
// for every command of that site.

#include "support/site_fixture.hpp"

#include <gmock/gmock.h>

#include <chrono>

namespace orbisle::testing {
namespace {

using namespace std::chrono_literals;

class PacingTest : public SiteTest {
public:
    PacingTest()
    {
        state->request_gates.set_clock([this] { return now; });
    }

    const Json site_args = Json{{"siteId", site.id}};
    std::chrono::steady_clock::time_point now{};
};

TEST_F(PacingTest, ARefreshAnswersHowManyListingPagesItRead)
{
    wp.set_max_per_page(2);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
        wp.add_media({.filename = name, .bytes = name});
    wp.add_media({.status = "trash", .filename = "f.jpg", .bytes = "f"});

    auto answer = call("refresh_remote_media", {{"siteId", site.id}, {"sinceVersion", ""}});
    ASSERT_TRUE(answer) << answer.error().message;
    // Three pages of the library, one of the trash.
    EXPECT_EQ(answer->at("listing_pages"), 4);
    EXPECT_EQ(answer->at("items").size(), 6u);
    // Only the answer to a version is an object to carry it.
    auto plain = call("refresh_remote_media", site_args);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->is_array());
}

TEST_F(PacingTest, TheProbeReadsTwoFirstPagesAndSeesWhatTheLastListingDidNot)
{
    for (const char* name : {"a.jpg", "b.jpg"})
        wp.add_media({.filename = name, .bytes = name});
    const auto probe = [&] {
        wp.clear_requests();
        auto answer = call("probe_remote_media", site_args);
        EXPECT_TRUE(answer) << answer.error().message;
        return answer ? answer->at("changed").get<bool>() : false;
    };
    const auto refresh = [&] { ASSERT_TRUE(call("refresh_remote_media", site_args)); };

    // Nothing to compare with yet: changed, without asking the site.
    EXPECT_TRUE(probe());
    EXPECT_TRUE(wp.requests().empty());

    refresh();
    EXPECT_FALSE(probe());
    std::vector<std::string> asked;
    for (const auto& request : wp.requests())
        asked.push_back(request.param("status").value_or("") + " page " + request.param("page").value_or(""));
    EXPECT_THAT(asked, ::testing::ElementsAre("active page 1", "trash page 1"));

    // A new upload, a trashed attachment and an edited file each show.
    const auto c = wp.add_media({.filename = "c.jpg", .bytes = "c"});
    EXPECT_TRUE(probe());
    refresh();
    auto trashed = *wp.media(c);
    trashed.status = "trash";
    wp.add_media(trashed);
    EXPECT_TRUE(probe());
    refresh();
    EXPECT_FALSE(probe());
    wp.set_media_bytes(*item_named("a.jpg")->wp_attachment_id, "edited");
    EXPECT_TRUE(probe());
}

TEST_F(PacingTest, ARetryAfterHoldsEveryCommandOfThatSiteAndIsLoggedOnce)
{
    const auto id = wp.add_media({.filename = "a.jpg", .bytes = "a"});
    ASSERT_TRUE(call("refresh_remote_media", site_args));
    wp.inject("GET", FakePluginServer::api("/media"),
              Injection::respond(429, R"({"code":"too_many"})", {{"Retry-After", "30"}}), 1);
    const auto before = events();
    wp.clear_requests();

    auto limited = call("refresh_remote_media", site_args);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, ErrorKind::RateLimited);
    EXPECT_THAT(limited.error().message, ::testing::StartsWith("WordPress returned HTTP 429 Too Many Requests"));
    ASSERT_EQ(wp.requests().size(), 1u);

    // Whatever asks next, a pulse's look or the user's own download, waits
    // out the 30 s without a request reaching the site.
    now += 29s;
    const Json item_args = {{"siteId", site.id}, {"mediaItemId", item_of(id)->id}};
    for (const auto& [command, args] : std::vector<std::pair<std::string, Json>>{
             {"probe_remote_media", site_args}, {"download_media", item_args}, {"refresh_remote_media", site_args}}) {
        auto early = call(command, args);
        ASSERT_FALSE(early) << command;
        EXPECT_EQ(early.error().kind, ErrorKind::RateLimited) << command;
        EXPECT_EQ(early.error().message, "WordPress asked for a pause (HTTP 429 Too Many Requests); no request is "
                                         "sent to it for 1 more second.")
            << command;
    }
    EXPECT_EQ(wp.requests().size(), 1u);
    EXPECT_THAT(events_since(before),
                ::testing::ElementsAre("remote_media_added: WordPress answered HTTP 429 Too Many Requests and asked "
                                       "for a pause of 30 seconds; nothing is sent to it until the pause ends."));

    now += 1s;
    EXPECT_TRUE(call("refresh_remote_media", site_args));
    EXPECT_GT(wp.requests().size(), 1u);
}

} // namespace
} // namespace orbisle::testing
