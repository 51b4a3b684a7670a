// orbisle-host end to end: connect a site against the fake plugin with the
// password kept in the real Secret Service, list it, refresh its icon and
// remove it. Needs the private D-Bus session of scripts/in-session.sh.

#include "core/json.hpp"
#include "support/fake_plugin_server.hpp"
#include "support/temp_dir.hpp"
#include "wp/credential_store.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace orbisle {
namespace {

using testing::FakePluginServer;
using testing::TempDir;

class Host {
public:
    Host(const std::filesystem::path& program, const std::filesystem::path& data_home)
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            close(input[1]);
            close(output[0]);
            setenv("XDG_DATA_HOME", data_home.c_str(), 1);
            execl(program.c_str(), program.c_str(), nullptr);
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_in = fdopen(input[1], "w");
        m_out = fdopen(output[0], "r");
    }
    ~Host()
    {
        std::fclose(m_in);
        int status = 0;
        waitpid(m_pid, &status, 0);
        std::fclose(m_out);
    }

    // Sends one request and waits for its answer.
    Json call(const std::string& command, const Json& args)
    {
        const Json request = {{"id", ++m_id}, {"command", command}, {"args", args}};
        std::fprintf(m_in, "%s\n", request.dump().c_str());
        std::fflush(m_in);
        char* line = nullptr;
        std::size_t size = 0;
        const auto length = getline(&line, &size, m_out);
        const std::string text = length > 0 ? std::string(line, static_cast<std::size_t>(length)) : "";
        std::free(line);
        auto answer = parse_json(text);
        if (!answer)
            throw std::runtime_error("no answer to " + command + ": " + text);
        return *answer;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
    int m_id = 0;
};

TEST(OrbisleHost, ConnectsListsRefreshesAndRemovesASite)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a D-Bus session with a Secret Service (scripts/in-session.sh)";
    const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orbisle-host";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    TempDir dir;
    FakePluginServer::Options options;
    options.password = " pw with blanks ";
    options.site_icon_url = "https://cdn.test/old.png";
    FakePluginServer wp(options);
    Host host(program, dir / "data");

    const Json input = {{"site_url", wp.url() + "/"},
                        {"username", " editor "},
                        {"application_password", options.password},
                        {"local_root", (dir / "sync").string()}};
    const Json connected = host.call("connect_site", {{"input", input}});
    ASSERT_TRUE(connected.contains("ok")) << connected.dump();
    const std::string site_id = connected["ok"]["id"].get<std::string>();

    // The password went to the Secret Service, exactly as typed.
    auto secrets = make_platform_credential_store().value();
    EXPECT_EQ(secrets->load_password(site_id, "editor"), options.password);

    const Json listed = host.call("list_sites", Json::object());
    ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["ok"][0]["url"], wp.url());

    wp.set_site_icon_url("https://cdn.test/new.png");
    const Json refreshed = host.call("refresh_site_icons", Json::object());
    EXPECT_EQ(refreshed["ok"][0]["site_icon_url"], "https://cdn.test/new.png") << refreshed.dump();

    const Json removed = host.call("remove_site", {{"siteId", site_id}});
    EXPECT_EQ(removed, (Json{{"id", 4}, {"ok", nullptr}}));
    EXPECT_EQ(host.call("list_sites", Json::object())["ok"], Json::array());
    EXPECT_FALSE(secrets->load_password(site_id, "editor").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "sync" / "Trash"));
}

} // namespace
} // namespace orbisle
