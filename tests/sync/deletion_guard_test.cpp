#include "sync/deletion_guard.hpp"

#include <gtest/gtest.h>

namespace orbisle {
namespace {

using namespace std::chrono_literals;

TEST(DeletionGuard, OnlyTheBaseOrTheSitesHashIsAgreedContent)
{
    const Hash none;
    EXPECT_TRUE(is_agreed_content("sha256:a", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_TRUE(is_agreed_content("sha256:b", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_TRUE(is_agreed_content("sha256:b", none, Hash("sha256:b")));
    EXPECT_FALSE(is_agreed_content("sha256:c", Hash("sha256:a"), Hash("sha256:b")));
    EXPECT_FALSE(is_agreed_content("sha256:c", none, none));
}

TEST(DeletionGuard, VanishedCopiesGoOnlyWhenAgreedAndTheSettingOrTheMirrorSaysSo)
{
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

TEST(DeletionGuard, TheBudgetCountsPerSiteOverASlidingWindow)
{
    DeletionBudget budget(3, 1h);
    const auto start = DeletionBudget::Clock::time_point{} + 1000h;
    EXPECT_TRUE(budget.take("a", start));
    EXPECT_TRUE(budget.take("a", start + 10min));
    EXPECT_TRUE(budget.take("a", start + 20min));
    EXPECT_FALSE(budget.take("a", start + 30min));
    EXPECT_TRUE(budget.take("b", start + 30min)) << "another site has its own budget";
    // A refused deletion is not counted: the first one leaves the window
    // after an hour and makes room for exactly one.
    EXPECT_FALSE(budget.take("a", start + 59min));
    EXPECT_TRUE(budget.take("a", start + 60min));
    EXPECT_FALSE(budget.take("a", start + 61min));
    EXPECT_TRUE(budget.take("a", start + 140min));
}

} // namespace
} // namespace orbisle
