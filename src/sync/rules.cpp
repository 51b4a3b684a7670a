#include "sync/rules.hpp"

#include "core/vocabulary.hpp"

namespace orbisle {

std::string_view derive_status(bool local_exists, const Hash& local, const Hash& remote, const Hash& base)
{
    if (!local_exists)
        return sync_status::pending_download;
    if (local && remote && *local == *remote)
        return sync_status::synced;
    if (base) {
        bool remote_is_base = remote && *remote == *base;
        if (!local)
            return remote_is_base ? sync_status::pending_replace : sync_status::conflict;
        if (*local == *base)
            return sync_status::pending_download;
        return remote_is_base ? sync_status::pending_replace : sync_status::conflict;
    }
    return remote ? sync_status::pending_replace : sync_status::synced;
}

std::string_view scan_status(const MediaItem* stored, const std::string& local)
{
    if (!stored)
        return sync_status::pending_upload;
    if (stored->sync_status == sync_status::deleted_on_remote)
        return sync_status::deleted_on_remote;
    if (!stored->wp_attachment_id)
        return sync_status::pending_upload;
    const Hash& remote = stored->remote_hash;
    const Hash& base = stored->file_hash;
    if (remote && *remote == local)
        return sync_status::synced;
    if (!base)
        return sync_status::conflict;
    if (remote && *remote == *base)
        return sync_status::pending_replace;
    if (local == *base)
        return sync_status::pending_download;
    return sync_status::conflict;
}

std::string_view merge_status(const MediaItem* stored, bool local_exists, const Hash& local, const Hash& remote,
                              const Hash& base)
{
    const std::string_view status = derive_status(local_exists, local, remote, base);
    // Only equal hashes show that such a file is the attachment's content.
    const bool never_agreed = local_exists && !base && stored && stored->wp_attachment_id;
    if (never_agreed && (status != sync_status::synced || !remote))
        return sync_status::conflict;
    return status;
}

bool is_acceptable_status(std::string_view status)
{
    return is_one_of(status, acceptable_statuses);
}

AcceptanceOutcome keep_accepted_difference(const MediaItem* stored, std::string_view status, const Hash& local,
                                           const Hash& remote, std::string_view now)
{
    bool keep = stored && stored->sync_status == sync_status::ignored && is_acceptable_status(status)
                && stored->ignored_local_hash == local && stored->ignored_remote_hash == remote;
    if (!keep)
        return AcceptanceOutcome{std::string(status), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return AcceptanceOutcome{
        std::string(sync_status::ignored),
        stored->ignored_local_hash,
        stored->ignored_remote_hash,
        stored->ignored_status ? stored->ignored_status : std::optional<std::string>(std::string(status)),
        stored->ignored_at ? stored->ignored_at : std::optional<std::string>(std::string(now)),
    };
}

void apply_acceptance(MediaItem& item, const AcceptanceOutcome& acceptance)
{
    item.sync_status = acceptance.sync_status;
    item.ignored_local_hash = acceptance.ignored_local_hash;
    item.ignored_remote_hash = acceptance.ignored_remote_hash;
    item.ignored_status = acceptance.ignored_status;
    item.ignored_at = acceptance.ignored_at;
}

} // namespace orbisle
