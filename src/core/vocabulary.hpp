#pragma once

// The literal vocabularies shared by the store, the sync engine and the page.

#include <array>
#include <string_view>

namespace orbisle {

namespace sync_status {
inline constexpr std::string_view synced = "synced";
inline constexpr std::string_view pending_upload = "pending_upload";
inline constexpr std::string_view pending_download = "pending_download";
inline constexpr std::string_view pending_replace = "pending_replace";
inline constexpr std::string_view pending_delete = "pending_delete";
inline constexpr std::string_view deleted_on_remote = "deleted_on_remote";
inline constexpr std::string_view trashed = "trashed";
inline constexpr std::string_view ignored = "ignored";
inline constexpr std::string_view conflict = "conflict";
inline constexpr std::string_view error = "error";
} // namespace sync_status

inline constexpr std::array<std::string_view, 10> all_sync_statuses{
    sync_status::synced,           sync_status::pending_upload, sync_status::pending_download,
    sync_status::pending_replace,  sync_status::pending_delete, sync_status::deleted_on_remote,
    sync_status::trashed,          sync_status::ignored,        sync_status::conflict,
    sync_status::error,
};

// Statuses whose difference the user may accept.
inline constexpr std::array<std::string_view, 5> acceptable_statuses{
    sync_status::pending_upload, sync_status::pending_delete, sync_status::pending_replace,
    sync_status::pending_download, sync_status::deleted_on_remote,
};

namespace event_type {
inline constexpr std::string_view local_media_added = "local_media_added";
inline constexpr std::string_view local_replaced = "local_replaced";
inline constexpr std::string_view local_media_removed = "local_media_removed";
inline constexpr std::string_view local_delete_detected = "local_delete_detected";
inline constexpr std::string_view local_copy_deleted = "local_copy_deleted";
inline constexpr std::string_view remote_media_added = "remote_media_added";
inline constexpr std::string_view remote_replaced = "remote_replaced";
inline constexpr std::string_view remote_trashed = "remote_trashed";
inline constexpr std::string_view remote_trashed_detected = "remote_trashed_detected";
inline constexpr std::string_view remote_restored = "remote_restored";
inline constexpr std::string_view remote_restored_detected = "remote_restored_detected";
inline constexpr std::string_view remote_permanently_deleted = "remote_permanently_deleted";
inline constexpr std::string_view remote_permanent_delete_detected = "remote_permanent_delete_detected";
inline constexpr std::string_view uploaded = "uploaded";
// Built by commands but never stored in the activity log.
inline constexpr std::string_view downloaded = "downloaded";
inline constexpr std::string_view metadata_updated = "metadata_updated";
inline constexpr std::string_view difference_accepted = "difference_accepted";
inline constexpr std::string_view difference_unaccepted = "difference_unaccepted";
inline constexpr std::string_view site_connected = "site_connected";
} // namespace event_type

namespace event_status {
inline constexpr std::string_view success = "success";
inline constexpr std::string_view error = "error";
} // namespace event_status

// The activity types with their source and action filter groups.
struct ActivityType {
    std::string_view type;
    std::string_view source;
    std::string_view action;
};

inline constexpr std::array<ActivityType, 14> activity_types{{
    {event_type::local_media_added, "local", "added"},
    {event_type::local_replaced, "local", "replaced"},
    {event_type::local_media_removed, "local", "deleted"},
    {event_type::local_delete_detected, "local", "deleted"},
    {event_type::local_copy_deleted, "local", "deleted"},
    {event_type::remote_media_added, "remote", "added"},
    {event_type::remote_replaced, "remote", "replaced"},
    {event_type::remote_trashed, "remote", "trashed"},
    {event_type::remote_trashed_detected, "remote", "trashed"},
    {event_type::remote_restored, "remote", "restored"},
    {event_type::remote_restored_detected, "remote", "restored"},
    {event_type::remote_permanently_deleted, "remote", "deleted"},
    {event_type::remote_permanent_delete_detected, "remote", "deleted"},
    {event_type::uploaded, "sync", "uploaded"},
}};

bool is_activity_type(std::string_view type);

inline constexpr std::array<std::string_view, 4> auto_sync_modes{"off", "push", "pull", "push_pull"};
inline constexpr std::array<std::string_view, 3> local_delete_behaviors{"ask", "download_again", "trash_remote"};
inline constexpr std::array<std::string_view, 3> remote_delete_behaviors{"ask", "delete_local", "keep_local"};

inline constexpr std::string_view default_auto_sync_mode = "push";
inline constexpr std::string_view default_delete_behavior = "ask";
inline constexpr unsigned default_refresh_interval_seconds = 10;
inline constexpr unsigned min_refresh_interval_seconds = 5;
inline constexpr unsigned max_refresh_interval_seconds = 300;

template <std::size_t N>
constexpr bool is_one_of(std::string_view value, const std::array<std::string_view, N>& values)
{
    for (auto v : values)
        if (v == value)
            return true;
    return false;
}

} // namespace orbisle
