#pragma once

// The status rules of the sync engine, as pure functions over hashes.
// Hashes are compared as exact text; an absent hash is std::nullopt.

#include "core/records.hpp"
#include "core/vocabulary.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace orbisle {

using Hash = std::optional<std::string>;

// Status of a linked item from whether its local file exists, the local
// hash L, the remote hash R and the base B (file_hash).
// Whether a file exists at an item's local path.
enum class LocalFile { missing, present };

SyncStatus derive_status(LocalFile local_file, const Hash& local, const Hash& remote, const Hash& base);

// The status a merge of the plugin's answer gives: derive_status, except
// that for an item already linked a local file and a WordPress file that
// never agreed (no base) are a conflict unless their hashes prove them
// equal, so an unrelated file at an attachment's reserved path is neither
// pushed over WordPress nor taken as its synced copy (and later downloaded
// over). Items not linked yet (an upload's answer) follow derive_status.
SyncStatus merge_status(const MediaItem* stored, LocalFile local_file, const Hash& local, const Hash& remote,
                        const Hash& base);

// The conflict_state of an item whose attachment is in the WordPress trash
// while its copy, holding edits the site never saw, stays in the folder.
inline constexpr std::string_view kept_from_trash_state = "remote_trashed";

// Whether the item is such a conflict: it stays one until the user acts
// (restores the attachment, downloads, deletes) or a refresh finds the
// attachment restored or the copy back at agreed content.
bool is_kept_from_trash(const MediaItem& item);

// The local scan's rule for a file that exists: `stored` is the item kept
// at its path (if any), `local` the file's fresh hash. A linked file still
// at the base while WordPress moved on is waiting for a download, and a
// linked file without a base is a conflict: neither may be pushed over the
// WordPress version. An edited copy kept back from the WordPress trash stays
// a conflict: pushing it would send the edit into the trashed attachment.
SyncStatus scan_status(const MediaItem* stored, const std::string& local);

// The acceptance fields after a rule derived `status`.
struct AcceptanceOutcome {
    SyncStatus sync_status;
    std::optional<std::string> ignored_local_hash;
    std::optional<std::string> ignored_remote_hash;
    std::optional<SyncStatus> ignored_status;
    std::optional<std::string> ignored_at;
};

// Keeps an accepted difference while neither hash moved and the derived
// status is still an acceptable one; otherwise the derived status with the
// acceptance cleared.
AcceptanceOutcome keep_accepted_difference(const MediaItem* stored, SyncStatus status, const Hash& local,
                                           const Hash& remote, std::string_view now);

// Sets the item's status and its accepted-difference fields from `acceptance`.
void apply_acceptance(MediaItem& item, const AcceptanceOutcome& acceptance);

bool is_acceptable_status(SyncStatus status);

} // namespace orbisle
