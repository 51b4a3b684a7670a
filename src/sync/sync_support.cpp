/*
 * Guards and bookkeeping around the sync commands: one check on the folder before work starts, one
 * on the stored row before a save, then the event record and a test for whether an item changed at
 * all. Failures come back as values for the caller to pass on.
 */
#include "sync/sync_support.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/paths.hpp"
#include "store/sqlite.hpp"

#include <filesystem>
#include <system_error>

namespace orbisle {

Done require_sync_folder(const Site& site)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // With an error code, is_directory answers false instead of throwing, so an unreadable path is
    // reported as missing too.
    if (site.local_root.empty() || !fs::is_directory(site.local_root, error))
        return fail(ErrorKind::MissingFolder, "The sync folder " + site.local_root +
                    " is missing. Reconnect the drive or choose the folder again.");
    // Files moved into a linked Trash would leave the sync folder.
    const fs::path trash = fs::path(site.local_root) / trash_folder_name;
    // symlink_status looks at the link itself, not its target; a Trash that does not exist yet
    // passes.
    if (fs::is_symlink(fs::symlink_status(trash, error)))
        return fail("The Trash folder in " + site.local_root +
                    " is a link to another place. Replace it with a real folder so trashed files stay in the sync "
                    "folder.");
    return {};
}

Done check_unchanged(Store& store, const MediaItem& as_read)
{
    auto current = store.get_item(as_read.site_id, as_read.id);
    if (!current) {
        // Only the no-rows message means the item was removed; other store errors are passed on
        // unchanged.
        if (current.error().message != sqlite::no_rows_message)
            return std::unexpected(current.error());
        return fail(as_read.filename + " was removed while this command ran; nothing was saved.");
    }
    if (*current != as_read)
        return fail(as_read.filename + " changed while this command ran; nothing was saved.");
    return {};
}

Done record_item_event(Store& store, const MediaItem& item, EventType event_type, std::string message)
{
    TRY(store.record_event(item.site_id, item.id, event_type, EventStatus::success, std::move(message),
                           now_timestamp()));
    return {};
}

bool same_apart_from_times(const MediaItem& item, const MediaItem& stored)
{
    bool same = true;
    // The visitor cannot stop early, so once a difference is found `same` skips the remaining
    // comparisons.
    for_each_media_item_field([&](std::size_t, const auto& field) {
        if (same && field.name != "updated_at" && field.name != "last_synced_at")
            same = item.*field.member == stored.*field.member;
    });
    return same;
}

} // namespace orbisle
