#pragma once

// What becomes of items whose WordPress attachment is in neither list of a
// complete refresh: the decision as a pure function of the items, the
// attachments seen, the site's setting and which local files exist.

#include "core/records.hpp"
#include "core/vocabulary.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace orbisle {

// A vanished attachment count at or above this, when it is also more than
// half of the linked items, is taken for a fault rather than a deletion.
inline constexpr std::size_t mass_disappearance_minimum = 10;

enum class VanishedAttachmentStep {
    forget,            // no local file: the item goes
    forget_trash_copy, // its trash mirror copy is already gone: the item goes
    remove_trash_copy, // the trash mirror copy and the item go
    delete_local_copy, // the local copy and the item go (delete_local)
    keep_unlinked,     // the item stays without its attachment, with `status`
};

struct PermanentDelete {
    std::size_t index = 0; // into the items planned over
    VanishedAttachmentStep step = VanishedAttachmentStep::forget;
    SyncStatus status = SyncStatus::deleted_on_remote; // keep_unlinked only

    bool operator==(const PermanentDelete&) const = default;
};

struct PermanentDeletePlan {
    bool mass_disappearance = false;
    std::vector<PermanentDelete> steps;
};

// `existing` holds the local_path texts of the vanished items whose file
// exists. Steps come in the order of `items`.
PermanentDeletePlan plan_permanent_deletes(const std::vector<MediaItem>& items,
                                           const std::unordered_set<std::int64_t>& seen,
                                           RemoteDeleteBehavior remote_delete_behavior,
                                           const std::filesystem::path& local_root,
                                           const std::unordered_set<std::string>& existing);

// Whether the plan's reading phase hashes the local file for the step (a
// file that cannot be read ends the refresh). Removal steps hash theirs
// again at the moment they act, under the lock.
bool needs_local_hash(VanishedAttachmentStep step);

// The activity message of the step for `item`.
std::string permanent_delete_message(const MediaItem& item, const PermanentDelete& step);

} // namespace orbisle
