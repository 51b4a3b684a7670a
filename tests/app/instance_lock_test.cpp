// One program per data folder: the lock the window and the command host take
// on their data folder, and the id the window registers on the session bus.

#include "app/app_state.hpp"
#include "app/instance_lock.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace orbisle::testing {
namespace {

TEST(InstanceLock, OneHolderPerDataFolderUntilItLetsGo)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    {
        auto first = InstanceLock::acquire(dir / "one");
        ASSERT_TRUE(first) << first.error().message;
        auto second = InstanceLock::acquire(dir / "one");
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message, "Another Orbisle window or command host is already using the data folder " +
                                              (dir / "one").string() + "; only one can use it at a time.");
        EXPECT_TRUE(InstanceLock::acquire(dir / "two")) << "another data folder is another program's";
        // A moved lock still holds.
        InstanceLock moved = std::move(*first);
        EXPECT_FALSE(InstanceLock::acquire(dir / "one"));
    }
    EXPECT_TRUE(InstanceLock::acquire(dir / "one")) << "a closed program leaves the folder free";
}

TEST(InstanceLock, TheWindowsApplicationIdIsTheProgramsOwnOnlyForTheDefaultFolder)
{
    const std::filesystem::path default_dir = "/home/u/.local/share/app.orbisle.companion";
    const std::string own(app_identifier);
    EXPECT_EQ(instance_application_id(default_dir, default_dir), own);
    EXPECT_EQ(instance_application_id("/home/u/.local/share/./app.orbisle.companion", default_dir), own);

    const std::string a = instance_application_id("/tmp/a/app.orbisle.companion", default_dir);
    const std::string b = instance_application_id("/tmp/b/app.orbisle.companion", default_dir);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, instance_application_id("/tmp/a/app.orbisle.companion", std::nullopt));
    for (const auto& id : {a, b}) {
        // What the session bus accepts: dot-separated elements of letters,
        // digits, "_" and "-", none empty or starting with a digit.
        ASSERT_TRUE(id.starts_with(own + ".")) << id;
        const std::string element = id.substr(own.size() + 1);
        ASSERT_FALSE(element.empty());
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(element.front()))) << id;
        for (const char c : element)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') << id;
        EXPECT_LE(id.size(), 255u);
    }
}

} // namespace
} // namespace orbisle::testing
