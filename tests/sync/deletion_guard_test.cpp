/*
 * Tests the rules that decide whether a local copy may be deleted: whether its content is agreed,
 * what becomes of a copy that vanished on the site, and how many deletions a site may make in a
 * given time. The first two are checked from their arguments alone; the budget keeps its count in
 * the store, so its test opens a real one in a temporary folder.
 */
#include "sync/deletion_guard.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace orbisle {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

TEST(DeletionGuard, OnlyTheBaseOrTheSitesHashIsAgreedContent)
{
    // A missing hash matches nothing, so with both sides missing no content is agreed.
    const Hash none;
    EXPECT_TRUE(is_agreed_content("sha256:a", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_TRUE(is_agreed_content("sha256:b", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_TRUE(is_agreed_content("sha256:b", none, Hash("sha256:b")));
    EXPECT_FALSE(is_agreed_content("sha256:c", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_FALSE(is_agreed_content("sha256:c", none, none));
}

TEST(DeletionGuard, VanishedCopiesGoOnlyWhenAgreedAndTheSettingOrTheMirrorSaysSo)
{
    // Every distrusted row ends in confirmation, even with agreed content. In the trash, agreed
    // content is removed under ask and keep_local alike; outside it, only delete_local removes,
    // and ask waits for confirmation even when the content is not agreed.
    const struct {
        bool in_trash;
        RemoteDeleteBehavior behavior;
        bool agreed;
        bool distrusted;
        VanishedCopy expected;
    } cases[] = {
        {true, RemoteDeleteBehavior::ask, true, false, VanishedCopy::remove},
        {true, RemoteDeleteBehavior::keep_local, true, false, VanishedCopy::remove},
        {true, RemoteDeleteBehavior::ask, false, false, VanishedCopy::keep_edited_copy},
        {true, RemoteDeleteBehavior::delete_local, true, true, VanishedCopy::keep_for_confirmation},
        {false, RemoteDeleteBehavior::delete_local, true, false, VanishedCopy::remove},
        {false, RemoteDeleteBehavior::delete_local, false, false, VanishedCopy::keep_edited_copy},
        {false, RemoteDeleteBehavior::delete_local, true, true, VanishedCopy::keep_for_confirmation},
        {false, RemoteDeleteBehavior::ask, true, false, VanishedCopy::keep_for_confirmation},
        {false, RemoteDeleteBehavior::ask, false, false, VanishedCopy::keep_for_confirmation},
        {false, RemoteDeleteBehavior::keep_local, false, false, VanishedCopy::keep_as_local_only},
        {false, RemoteDeleteBehavior::keep_local, true, true, VanishedCopy::keep_for_confirmation},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vanished_copy_rule(c.in_trash, c.behavior, c.agreed, c.distrusted), c.expected)
            << c.in_trash << " " << to_text(c.behavior) << " " << c.agreed << " " << c.distrusted;
}

TEST(DeletionGuard, TheBudgetCountsPerSiteOverASlidingWindowAndOutlivesARestart)
{
    TempDir dir;
    auto store = Store::open(dir / "data").value();
    for (const char* id : {"a", "b"})
        ASSERT_TRUE(store->save_site(Site{id, id, "https://example.com", "/tmp/x", "editor", std::nullopt,
                                          "2026-01-01T00:00:00Z", "2026-01-01T00:00:00Z"}));
    const auto start = std::chrono::system_clock::time_point{} + 1000h;
    // Three deletions per hour, with the time passed in, so the test moves the clock without
    // waiting.
    auto take = [&](const char* site, std::chrono::minutes at) {
        return take_site_deletion(*store, site, start + at, 3, 1h).value();
    };
    EXPECT_TRUE(take("a", 0min));
    EXPECT_TRUE(take("a", 10min));
    EXPECT_TRUE(take("a", 20min));
    EXPECT_FALSE(take("a", 30min));
    EXPECT_TRUE(take("b", 30min)) << "another site has its own budget";
    // A program started again does not start with a full budget.
    store.reset();
    store = Store::open(dir / "data").value();
    // The deletions at 0, 10 and 20 minutes still count, read from the reopened store.
    EXPECT_FALSE(take("a", 40min));
    // A refused deletion is not counted: the first one leaves the window
    // after an hour and makes room for exactly one.
    EXPECT_FALSE(take("a", 59min));
    // The deletion at 0 is now a full hour old and no longer counts, which leaves 10 and 20. This
    // one takes the third place, so minute 61 is refused; by minute 140 those three have left the
    // window too.
    EXPECT_TRUE(take("a", 60min));
    EXPECT_FALSE(take("a", 61min));
    EXPECT_TRUE(take("a", 140min));
}

} // namespace
} // namespace orbisle
