/*
 * Turns the linked items a complete refresh did not see into an ordered list of steps, without
 * touching a file or the store. A first pass over the items judges the listing as a whole; a
 * second picks a step for each vanished item with that verdict in hand. The refresh then hashes
 * the files needs_local_hash asks for, applies the steps under the lock, and may turn a removal
 * into keep_unlinked before permanent_delete_message words it.
 */
#include "sync/permanent_deletes.hpp"

#include "core/vocabulary.hpp"
#include "files/paths.hpp"
#include "sync/deletion_guard.hpp"

namespace orbisle {

PermanentDeletePlan plan_permanent_deletes(const std::vector<MediaItem>& items,
                                           const std::unordered_set<std::int64_t>& seen,
                                           RemoteDeleteBehavior remote_delete_behavior,
                                           const std::filesystem::path& local_root,
                                           const std::unordered_set<std::string>& existing)
{
    PermanentDeletePlan plan;
    // Both counts must be complete before the first step is chosen. Of 30 linked items, 15
    // vanished is no mass disappearance (30 > 30 fails) but 16 is; 9 of 9 stays below the minimum
    // of 10.
    std::size_t linked = 0;
    std::size_t vanished = 0;
    for (const auto& item : items) {
        if (!item.wp_attachment_id)
            continue;
        ++linked;
        if (!seen.contains(*item.wp_attachment_id))
            ++vanished;
    }
    // Most of the library gone at once is a plugin fault, a user without
    // rights or a restored backup far more often than a real purge: keep
    // every copy and let the user confirm.
    plan.mass_disappearance = vanished >= mass_disappearance_minimum && vanished * 2 > linked;

    for (std::size_t i = 0; i < items.size(); ++i) {
        const MediaItem& item = items[i];
        if (!item.wp_attachment_id || seen.contains(*item.wp_attachment_id))
            continue;
        const bool has_path = item.local_path.has_value();
        const bool in_trash = has_path && is_in_local_trash(local_root, *item.local_path);
        // Matched by the exact local_path text: a file left out of `existing` is planned as gone,
        // and its item is forgotten.
        const bool exists = has_path && existing.contains(*item.local_path);
        PermanentDelete step{i, VanishedAttachmentStep::forget, SyncStatus::deleted_on_remote};
        if (!exists) {
            // Both steps drop only the item; they differ in the activity message.
            step.step = in_trash ? VanishedAttachmentStep::forget_trash_copy : VanishedAttachmentStep::forget;
        } else {
            // Planned as if the copy held agreed content; the apply hashes
            // it and keeps an edited copy instead.
            switch (vanished_copy_rule(in_trash, remote_delete_behavior, true, plan.mass_disappearance)) {
            case VanishedCopy::remove:
                step.step = in_trash ? VanishedAttachmentStep::remove_trash_copy
                                     : VanishedAttachmentStep::delete_local_copy;
                break;
            case VanishedCopy::keep_as_local_only:
                step.step = VanishedAttachmentStep::keep_unlinked;
                step.status = SyncStatus::pending_upload;
                break;
            // The status stays deleted_on_remote, which the message words as kept for
            // confirmation.
            case VanishedCopy::keep_for_confirmation:
            case VanishedCopy::keep_edited_copy:
                step.step = VanishedAttachmentStep::keep_unlinked;
                break;
            }
        }
        plan.steps.push_back(step);
    }
    return plan;
}

bool needs_local_hash(VanishedAttachmentStep step)
{
    // The apply looks this hash up by step index and stores it as the item's local state, so a
    // planned keep_unlinked step must have one.
    return step == VanishedAttachmentStep::keep_unlinked;
}

std::string permanent_delete_message(const MediaItem& item, const PermanentDelete& step)
{
    switch (step.step) {
    case VanishedAttachmentStep::forget:
        return "Removed " + item.filename + " because the WordPress attachment no longer exists";
    case VanishedAttachmentStep::forget_trash_copy:
    case VanishedAttachmentStep::remove_trash_copy:
        return "Removed local trash mirror for " + item.filename + " after WordPress permanent delete";
    case VanishedAttachmentStep::delete_local_copy:
        return "Deleted local copy of " + item.filename + " after WordPress permanent delete";
    case VanishedAttachmentStep::keep_unlinked:
        break;
    }
    // No full stop at the end: the apply may append its reason for keeping the copy.
    return item.filename + " was permanently deleted in WordPress; kept local copy"
           + (step.status == SyncStatus::pending_upload ? " as local only" : " for confirmation");
}

} // namespace orbisle
