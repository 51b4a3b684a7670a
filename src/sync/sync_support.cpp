#include "sync/sync_support.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"
#include "files/folder_marker.hpp"
#include "files/paths.hpp"
#include "files/walk.hpp"
#include "store/sqlite.hpp"

#include <filesystem>
#include <system_error>

namespace orbisle {

namespace {

namespace fs = std::filesystem;

std::unexpected<Error> missing_folder(const Site& site)
{
    return fail(ErrorKind::MissingFolder, "The sync folder " + site.local_root +
                                              " is missing. Reconnect the drive or choose the folder again.");
}

// The folder is there and its Trash stays inside it.
Done require_folder_itself(const Site& site)
{
    std::error_code error;
    if (site.local_root.empty() || !fs::is_directory(site.local_root, error))
        return missing_folder(site);
    // Files moved into a linked Trash would leave the sync folder.
    const fs::path trash = fs::path(site.local_root) / trash_folder_name;
    if (fs::is_symlink(fs::symlink_status(trash, error)))
        return fail("The Trash folder in " + site.local_root +
                    " is a link to another place. Replace it with a real folder so trashed files stay in the sync "
                    "folder.");
    return {};
}

// Whether anything but the Trash folder and hidden files is in the folder.
bool holds_media(const Site& site)
{
    std::error_code error;
    for (fs::directory_iterator entries(site.local_root, error); !error && entries != fs::directory_iterator();
         entries.increment(error)) {
        const fs::path name = entries->path().filename();
        if (name != trash_folder_name && !name.native().starts_with('.'))
            return true;
    }
    return false;
}

} // namespace

Done require_sync_folder(const Site& site)
{
    TRY(require_folder_itself(site));
    if (site.folder_marked && TRY(read_folder_marker(site.local_root, site.id)) != FolderMarker::mine)
        return missing_folder(site);
    return {};
}

Result<Site> recognise_sync_folder(Store& store, Site site, const std::vector<MediaItem>& items)
{
    TRY(require_folder_itself(site));
    const FolderMarker marker = TRY(read_folder_marker(site.local_root, site.id));
    if (marker == FolderMarker::other && site.folder_marked)
        return missing_folder(site);
    if (marker != FolderMarker::mine) {
        // Without the marker, only the site's own files show that this is
        // its folder: an unmounted share leaves an empty one.
        bool knows_copies = false;
        bool holds_copy = false;
        for (const auto& item : items) {
            if (!item.local_path || !item.local_hash)
                continue;
            knows_copies = true;
            if (look_at(*item.local_path).presence == Presence::present) {
                holds_copy = true;
                break;
            }
        }
        // A folder connected before folders were marked is also taken when
        // it holds anything of the user's at all: the mount point an
        // unmounted share leaves holds nothing (at most a Trash folder an
        // older version made there).
        const bool recognised = holds_copy || (!site.folder_marked && (!knows_copies || holds_media(site)));
        if (!recognised)
            return missing_folder(site);
        TRY(write_folder_marker(site.local_root, site.id));
    }
    if (!site.folder_marked) {
        TRY(store.mark_site_folder(site.id));
        site.folder_marked = true;
    }
    return site;
}

Done check_unchanged(Store& store, const MediaItem& as_read)
{
    auto current = store.get_item(as_read.site_id, as_read.id);
    if (!current) {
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
    for_each_media_item_field([&](std::size_t, const auto& field) {
        if (same && field.name != "updated_at" && field.name != "last_synced_at")
            same = item.*field.member == stored.*field.member;
    });
    return same;
}

} // namespace orbisle
