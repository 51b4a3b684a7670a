// orbisle-host end to end: connect a site against the fake plugin with the
// password kept in the real Secret Service, list it, refresh its icon and
// remove it. Needs the private D-Bus session of scripts/in-session.sh.

#include "core/json.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orbisle {
namespace {

using testing::FakePluginServer;
using testing::HostProcess;
using testing::host_executable;
using testing::TempDir;

TEST(OrbisleHost, ConnectsListsRefreshesAndRemovesASite)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with a Secret Service (scripts/in-session.sh)";
    ASSERT_TRUE(std::filesystem::exists(host_executable())) << host_executable();

    TempDir dir;
    FakePluginServer::Options options;
    options.password = " pw with blanks ";
    options.site_icon_url = "https://cdn.test/old.png";
    FakePluginServer wp(options);
    HostProcess host({{"XDG_DATA_HOME", (dir / "data").string()}});

    const Json input = {{"site_url", wp.url() + "/"},
                        {"username", " editor "},
                        {"application_password", options.password},
                        {"local_root", (dir / "sync").string()}};
    const Json connected = host.request("connect_site", {{"input", input}});
    ASSERT_TRUE(connected.contains("ok")) << connected.dump();
    const std::string site_id = connected["ok"]["id"].get<std::string>();

    // The password went to the Secret Service, exactly as typed.
    auto secrets = make_platform_credential_store().value();
    EXPECT_EQ(secrets->load_password(site_id, "editor"), options.password);

    const Json listed = host.request("list_sites", Json::object());
    ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["ok"][0]["url"], wp.url());

    wp.set_site_icon_url("https://cdn.test/new.png");
    const Json refreshed = host.request("refresh_site_icons", Json::object());
    EXPECT_EQ(refreshed["ok"][0]["site_icon_url"], "https://cdn.test/new.png") << refreshed.dump();

    const Json removed = host.request("remove_site", {{"siteId", site_id}});
    EXPECT_EQ(removed, (Json{{"id", 4}, {"ok", nullptr}}));
    EXPECT_EQ(host.request("list_sites", Json::object())["ok"], Json::array());
    EXPECT_FALSE(secrets->load_password(site_id, "editor").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sync" / "Trash"));
}

// The budget of local deletions on a site's word is the same budget after
// the program was closed and started again: a site that deletes a little of
// the library after every start cannot empty the folder either.
TEST(OrbisleHost, TheDeletionBudgetOutlivesARestart)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with a Secret Service (scripts/in-session.sh)";
    ASSERT_TRUE(std::filesystem::exists(host_executable())) << host_executable();

    TempDir dir;
    FakePluginServer wp;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 44; ++i)
        ids.push_back(wp.add_media({.filename = "photo-" + std::to_string(i) + ".jpg",
                                    .bytes = "pixels " + std::to_string(i)}));
    const std::map<std::string, std::optional<std::string>> env = {{"XDG_DATA_HOME", (dir / "data").string()}};
    const std::filesystem::path sync = dir / "sync";
    auto on_disk = [&](int i) { return std::filesystem::exists(sync / ("photo-" + std::to_string(i) + ".jpg")); };

    std::string site_id;
    {
        HostProcess host(env);
        const Json input = {{"site_url", wp.url()},
                            {"username", "editor"},
                            {"application_password", FakePluginServer::Options{}.password},
                            {"local_root", sync.string()}};
        site_id = host.ok("connect_site", {{"input", input}})["id"].get<std::string>();
        const Json site = {{"siteId", site_id}};
        host.ok("update_site_settings", {{"siteId", site_id},
                                         {"input",
                                          {{"auto_sync_mode", "pull"},
                                           {"local_delete_behavior", "ask"},
                                           {"remote_delete_behavior", "delete_local"},
                                           {"remote_refresh_interval_seconds", 10}}}});
        host.ok("refresh_remote_media", site);
        host.ok("download_pending", site);
        // 21 deleted in WordPress: once two listings agree, the first 20
        // copies go, then the budget keeps the rest for confirmation.
        for (int i = 0; i < 21; ++i)
            wp.remove_media(ids[i]);
        host.ok("refresh_remote_media", site);
        host.ok("refresh_remote_media", site);
        int kept = 0;
        for (int i = 0; i < 21; ++i)
            kept += on_disk(i) ? 1 : 0;
        ASSERT_EQ(kept, 1);
        ASSERT_EQ(host.finish(), 0);
    }
    HostProcess host(env);
    wp.remove_media(ids[21]);
    host.ok("refresh_remote_media", {{"siteId", site_id}});
    host.ok("refresh_remote_media", {{"siteId", site_id}});
    EXPECT_TRUE(on_disk(21)) << "a new start refilled the deletion budget";
    EXPECT_EQ(host.finish(), 0);
}

} // namespace
} // namespace orbisle
