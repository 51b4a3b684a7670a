// Where the data directory is: XDG_DATA_HOME when it is an absolute path,
// otherwise the home folder's .local/share.

#include "app/data_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace orbisle::testing {
namespace {

// Runs application_data_dir under a table of XDG_DATA_HOME and HOME values and compares the folder
// it returns. A ScopedEnv sets one variable for a single round of the loop; its destructor puts
// back the saved value, or removes the variable if it had none, so no case leaks into the next.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        set(value);
    }
    ~ScopedEnv() { set(m_old); }

private:
    void set(const std::optional<std::string>& value)
    {
        // An empty string still sets the variable, so the table can tell "set but empty" from
        // unset.
        if (value)
            setenv(m_name, value->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // Not copied: the name must outlive the object, as the string literals used here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(DataDir, ResolutionTable)
{
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/data/xdg", "/home/u", "/data/xdg/app.orbisle.companion"},
        {std::nullopt, "/home/u", "/home/u/.local/share/app.orbisle.companion"},
        {"", "/home/u", "/home/u/.local/share/app.orbisle.companion"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/app.orbisle.companion"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)"));
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto dir = application_data_dir();
        ASSERT_TRUE(dir) << dir.error().message;
        EXPECT_EQ(dir->string(), c.expected);
    }
}

} // namespace
} // namespace orbisle::testing
