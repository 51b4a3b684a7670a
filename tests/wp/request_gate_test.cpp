// The pauses a site asks for with Retry-After: how a value is read, and the
// gate every plugin request of the site passes.

#include "support/fake_plugin_server.hpp"
#include "wp/http_client.hpp"
#include "wp/plugin_client.hpp"
#include "wp/request_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orbisle {
namespace {

using namespace std::chrono_literals;
using testing::FakePluginServer;
using testing::Injection;

// 2026-03-01 12:00:00 UTC.
const auto noon = std::chrono::system_clock::from_time_t(1772366400);

TEST(RetryAfter, ReadsSecondsAndHttpDatesCappedAtTenMinutes)
{
    struct Case {
        std::string value;
        std::optional<std::chrono::seconds> wait;
    };
    for (const auto& c : std::vector<Case>{
             {"30", 30s},
             {" 0 ", 0s},
             {"600", 600s},
             {"601", 600s},
             {"99999999999999999999999", 600s},
             {"Sun, 01 Mar 2026 12:01:30 GMT", 90s},
             {"Sunday, 01-Mar-26 12:00:45 GMT", 45s},
             {"Sun Mar  1 12:00:10 2026", 10s},
             {"Sun, 01 Mar 2026 13:00:00 GMT", 600s},
             // A date already past asks for no pause.
             {"Sun, 01 Mar 2026 11:59:00 GMT", 0s},
             {"", std::nullopt},
             {"-5", std::nullopt},
             {"1.5", std::nullopt},
             {"soon", std::nullopt},
         })
        EXPECT_EQ(retry_after_wait(c.value, noon), c.wait) << c.value;
}

// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    RequestGates::Clock clock()
    {
        return [this] { return now; };
    }
};

TEST(RequestGates, APauseClosesOnlyItsSiteUntilItEndsAndIsReportedOncePerRun)
{
    ManualClock time;
    RequestGates gates(time.clock());
    std::vector<std::string> reports;
    gates.set_report([&](std::string_view site, std::chrono::seconds wait, long status) {
        reports.push_back(std::string(site) + " " + std::to_string(wait.count()) + " " + std::to_string(status));
    });

    // Without a usable Retry-After, or with another status, nothing closes.
    gates.answered("https://a.example/", 429, std::nullopt);
    gates.answered("https://a.example/", 500, "30");
    gates.answered("https://a.example/", 503, "later");
    EXPECT_TRUE(gates.pass("https://a.example"));

    gates.answered("https://a.example/", 429, "30");
    const auto refused = gates.pass("https://a.example");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::RateLimited);
    EXPECT_EQ(refused.error().message,
              "WordPress asked for a pause (HTTP 429 Too Many Requests); no request is sent to it for 30 more seconds.");
    EXPECT_TRUE(gates.pass("https://b.example"));

    // A shorter pause asked meanwhile does not cut the longer one.
    time.now += 20s;
    gates.answered("https://a.example", 503, "1");
    EXPECT_FALSE(gates.pass("https://a.example"));
    time.now += 10s;
    EXPECT_TRUE(gates.pass("https://a.example"));

    // Refused again without having answered normally in between: one run.
    gates.answered("https://a.example", 429, "5");
    EXPECT_EQ(reports, std::vector<std::string>{"https://a.example/ 30 429"});
    time.now += 5s;
    gates.answered("https://a.example", 200, std::nullopt);
    gates.answered("https://a.example", 429, "5");
    EXPECT_EQ(reports.size(), 2u);
}

TEST(RequestGates, ThePluginClientSendsNothingWhileTheSiteAsksForAPause)
{
    FakePluginServer wp;
    auto http = HttpClient::create("Orbisle Companion/0.1.0");
    ASSERT_TRUE(http);
    ManualClock time;
    RequestGates gates(time.clock());
    PluginClient plugin(**http, gates);
    const std::string password = FakePluginServer::Options{}.password;
    wp.inject("GET", FakePluginServer::api("/media"), Injection::respond(429, "slow down", {{"Retry-After", "30"}}), 1);

    const auto limited = plugin.list_media_page(wp.url(), "editor", password, 1, 100, RemoteStatus::active);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind, ErrorKind::RateLimited);
    EXPECT_EQ(limited.error().message, "WordPress returned HTTP 429 Too Many Requests: slow down");

    // Any request of the site, another route too, fails at once.
    time.now += 29s;
    const auto early = plugin.download_file(wp.url(), "editor", password, 7);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().kind, ErrorKind::RateLimited);
    EXPECT_EQ(wp.requests().size(), 1u);

    time.now += 1s;
    EXPECT_TRUE(plugin.list_media_page(wp.url(), "editor", password, 1, 100, RemoteStatus::active));
    EXPECT_EQ(wp.requests().size(), 2u);
}

} // namespace
} // namespace orbisle
