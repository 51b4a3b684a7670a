/*
 * Checks the planning that follows when linked attachments are missing from a WordPress listing:
 * which step each item gets, which sync status goes with it and what message is reported. The
 * planner is handed the items, the attachment ids the listing showed, the delete setting, the site
 * root and a set of paths that exist, so no real files are needed. One test walks single
 * disappearances through a table; the other moves the counts around the limit at which the setting
 * is overridden and copies are kept.
 */
#include "sync/permanent_deletes.hpp"

#include "core/vocabulary.hpp"

#include <gtest/gtest.h>

namespace orbisle::testing {
namespace {

using Step = VanishedAttachmentStep;

// The number drives the id, the attachment id and the filename, so linked(1, ...) is f1.jpg, the
// name the expected messages spell out. Without a path the item stands for one never downloaded.
MediaItem linked(std::int64_t attachment, std::optional<std::string> path)
{
    MediaItem item;
    item.id = "item-" + std::to_string(attachment);
    item.wp_attachment_id = attachment;
    item.local_path = std::move(path);
    item.filename = "f" + std::to_string(attachment) + ".jpg";
    item.sync_status = SyncStatus::synced;
    return item;
}

TEST(PermanentDeletePlan, EachVanishedItemGetsTheStepItsFileAndTheSettingCallFor)
{
    const std::string root = "/lib/site";
    struct Case {
        const char* what;
        std::optional<std::string> path;
        bool exists;
        RemoteDeleteBehavior behavior;
        Step step;
        SyncStatus status;
        std::string message;
    };
    // A copy under Trash is judged by its place, not by the setting: both trash rows use
    // keep_local and still expect the copy to be forgotten or removed. keep_local and ask share
    // the step keep_unlinked, so only the status, pending_upload against deleted_on_remote, tells
    // them apart.
    const Case cases[] = {
        {"never downloaded", std::nullopt, false, RemoteDeleteBehavior::delete_local, Step::forget, SyncStatus::deleted_on_remote,
         "Removed f1.jpg because the WordPress attachment no longer exists"},
        {"local copy already gone", root + "/f1.jpg", false, RemoteDeleteBehavior::delete_local, Step::forget, SyncStatus::deleted_on_remote,
         "Removed f1.jpg because the WordPress attachment no longer exists"},
        {"trash copy already gone", root + "/Trash/f1.jpg", false, RemoteDeleteBehavior::keep_local, Step::forget_trash_copy, SyncStatus::deleted_on_remote,
         "Removed local trash mirror for f1.jpg after WordPress permanent delete"},
        {"trash copy present", root + "/Trash/f1.jpg", true, RemoteDeleteBehavior::keep_local, Step::remove_trash_copy, SyncStatus::deleted_on_remote,
         "Removed local trash mirror for f1.jpg after WordPress permanent delete"},
        {"copy, delete_local", root + "/f1.jpg", true, RemoteDeleteBehavior::delete_local, Step::delete_local_copy, SyncStatus::deleted_on_remote,
         "Deleted local copy of f1.jpg after WordPress permanent delete"},
        {"copy, keep_local", root + "/f1.jpg", true, RemoteDeleteBehavior::keep_local, Step::keep_unlinked, SyncStatus::pending_upload,
         "f1.jpg was permanently deleted in WordPress; kept local copy as local only"},
        {"copy, ask", root + "/f1.jpg", true, RemoteDeleteBehavior::ask, Step::keep_unlinked, SyncStatus::deleted_on_remote,
         "f1.jpg was permanently deleted in WordPress; kept local copy for confirmation"},
    };
    for (const auto& c : cases) {
        // Beside it: a listed item and a local-only one, never touched.
        std::vector<MediaItem> items = {linked(2, root + "/f2.jpg"), linked(1, c.path)};
        MediaItem local_only = linked(3, root + "/f3.jpg");
        local_only.wp_attachment_id.reset();
        items.push_back(local_only);
        std::unordered_set<std::string> existing = {root + "/f2.jpg", root + "/f3.jpg"};
        // A row with exists set must also give a path, since it is dereferenced here.
        if (c.exists)
            existing.insert(*c.path);

        // Only attachment 2 was listed, so items[1], holding attachment 1, is the one that
        // vanished.
        const auto plan = plan_permanent_deletes(items, {2}, c.behavior, root, existing);
        EXPECT_FALSE(plan.mass_disappearance) << c.what;
        ASSERT_EQ(plan.steps.size(), 1u) << c.what;
        EXPECT_EQ(plan.steps[0], (PermanentDelete{1, c.step, c.status})) << c.what;
        EXPECT_EQ(permanent_delete_message(items[1], plan.steps[0]), c.message) << c.what;
        EXPECT_EQ(needs_local_hash(c.step), c.step == Step::keep_unlinked);
    }
}

TEST(PermanentDeletePlan, MostOfTheLibraryGoneAtOnceKeepsEveryCopyForConfirmation)
{
    const std::string root = "/lib/site";
    // Ids run from 1 and the vanished ones come first: plan_for(10, 9) leaves 1 to 10 out of seen
    // and lists 11 to 19. Each path is put in existing, so no step can come from a missing copy.
    auto plan_for = [&](std::size_t vanished, std::size_t listed) {
        std::vector<MediaItem> items;
        std::unordered_set<std::int64_t> seen;
        std::unordered_set<std::string> existing;
        for (std::size_t i = 0; i < vanished + listed; ++i) {
            const auto id = static_cast<std::int64_t>(i + 1);
            // The first vanished item's copy lies in the trash mirror.
            const std::string path = root + (i == 0 ? "/Trash/" : "/") + "f" + std::to_string(id) + ".jpg";
            items.push_back(linked(id, path));
            existing.insert(path);
            if (i >= vanished)
                seen.insert(id);
        }
        return plan_permanent_deletes(items, seen, RemoteDeleteBehavior::delete_local, root, existing);
    };

    // 10 of 19 linked items are gone, just over half and just at the minimum of ten.
    const auto mass = plan_for(10, 9);
    EXPECT_TRUE(mass.mass_disappearance);
    ASSERT_EQ(mass.steps.size(), 10u);
    // The index is taken from the step itself, so the comparison rests on step and status. It
    // covers the trash copy too, which is kept here despite delete_local.
    for (const auto& step : mass.steps)
        EXPECT_EQ(step, (PermanentDelete{step.index, Step::keep_unlinked, SyncStatus::deleted_on_remote}));

    // Not more than half, or fewer than ten: the setting applies.
    for (const auto& plan : {plan_for(10, 10), plan_for(9, 1)}) {
        // 10 of 20 is exactly half, and 9 of 10 is well over half but one short of ten, so each
        // plan misses one condition. The steps follow item order: the trash copy first, then an
        // ordinary copy.
        EXPECT_FALSE(plan.mass_disappearance);
        ASSERT_FALSE(plan.steps.empty());
        EXPECT_EQ(plan.steps[0].step, Step::remove_trash_copy);
        EXPECT_EQ(plan.steps[1].step, Step::delete_local_copy);
    }
}

} // namespace
} // namespace orbisle::testing
