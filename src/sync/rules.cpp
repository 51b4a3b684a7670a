/*
 * Decides an item's sync status by comparing the local hash, the remote hash and the base. The
 * scan judges a file against its stored row, while a merge starts from the plain three-way result
 * and is stricter for linked items. The acceptance step may then replace a derived status with
 * ignored, and its outcome is written into the item as one set.
 */
#include "sync/rules.hpp"

#include "core/vocabulary.hpp"

namespace orbisle {

SyncStatus derive_status(LocalFile local_file, const Hash& local, const Hash& remote, const Hash& base)
{
    // Tested before the hashes, so equal hashes cannot make a missing file count as synced.
    if (local_file == LocalFile::missing)
        return SyncStatus::pending_download;
    if (local && remote && *local == *remote)
        return SyncStatus::synced;
    if (base) {
        bool remote_is_base = remote && *remote == *base;
        // A present file without a hash counts as edited, since nothing shows it still equals the
        // base.
        if (!local)
            return remote_is_base ? SyncStatus::pending_replace : SyncStatus::conflict;
        // With base A, local A and remote B give pending_download, local B and remote A
        // pending_replace, local B and remote C conflict.
        if (*local == *base)
            return SyncStatus::pending_download;
        return remote_is_base ? SyncStatus::pending_replace : SyncStatus::conflict;
    }
    return remote ? SyncStatus::pending_replace : SyncStatus::synced;
}

bool is_kept_from_trash(const MediaItem& item)
{
    return item.sync_status == SyncStatus::conflict && item.wp_attachment_id
           && item.conflict_state == kept_from_trash_state;
}

SyncStatus scan_status(const MediaItem* stored, const std::string& local)
{
    if (!stored)
        return SyncStatus::pending_upload;
    // Tested before the link, so a file whose attachment is gone is not queued as a new upload.
    if (stored->sync_status == SyncStatus::deleted_on_remote)
        return SyncStatus::deleted_on_remote;
    if (!stored->wp_attachment_id)
        return SyncStatus::pending_upload;
    if (is_kept_from_trash(*stored))
        return SyncStatus::conflict;
    const Hash& remote = stored->remote_hash;
    const Hash& base = stored->file_hash;
    // Equal hashes need no base, so this comes before the base check.
    if (remote && *remote == local)
        return SyncStatus::synced;
    if (!base)
        return SyncStatus::conflict;
    if (remote && *remote == *base)
        return SyncStatus::pending_replace;
    if (local == *base)
        return SyncStatus::pending_download;
    return SyncStatus::conflict;
}

SyncStatus merge_status(const MediaItem* stored, LocalFile local_file, const Hash& local, const Hash& remote,
                        const Hash& base)
{
    const SyncStatus status = derive_status(local_file, local, remote, base);
    // Only equal hashes show that such a file is the attachment's content.
    const bool never_agreed = local_file == LocalFile::present && !base && stored && stored->wp_attachment_id;
    // derive_status also answers synced when base and remote are both absent, which proves
    // nothing, hence the test on remote.
    if (never_agreed && (status != SyncStatus::synced || !remote))
        return SyncStatus::conflict;
    return status;
}

bool is_acceptable_status(SyncStatus status)
{
    return is_one_of(status, acceptable_statuses);
}

AcceptanceOutcome keep_accepted_difference(const MediaItem* stored, SyncStatus status, const Hash& local,
                                           const Hash& remote, std::string_view now)
{
    bool keep = stored && stored->sync_status == SyncStatus::ignored && is_acceptable_status(status)
                && stored->ignored_local_hash == local && stored->ignored_remote_hash == remote;
    if (!keep)
        return AcceptanceOutcome{status, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The status and time first accepted survive later calls; the arguments only fill them when
    // absent.
    return AcceptanceOutcome{
        SyncStatus::ignored,
        stored->ignored_local_hash,
        stored->ignored_remote_hash,
        stored->ignored_status ? stored->ignored_status : std::optional<SyncStatus>(status),
        stored->ignored_at ? stored->ignored_at : std::optional<std::string>(std::string(now)),
    };
}

void apply_acceptance(MediaItem& item, const AcceptanceOutcome& acceptance)
{
    item.sync_status = acceptance.sync_status;
    // Absent values are copied too, which clears an earlier acceptance.
    item.ignored_local_hash = acceptance.ignored_local_hash;
    item.ignored_remote_hash = acceptance.ignored_remote_hash;
    item.ignored_status = acceptance.ignored_status;
    item.ignored_at = acceptance.ignored_at;
}

} // namespace orbisle
