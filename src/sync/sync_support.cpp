#include "sync/sync_support.hpp"

#include "core/clock.hpp"
#include "core/vocabulary.hpp"

#include <filesystem>
#include <system_error>

namespace orbisle {

Done require_sync_folder(const Site& site)
{
    std::error_code error;
    if (!site.local_root.empty() && std::filesystem::is_directory(site.local_root, error))
        return {};
    return fail("The sync folder " + site.local_root + " is missing. Reconnect the drive or choose the folder again.");
}

Done record_item_event(Store& store, const MediaItem& item, EventType event_type, std::string message)
{
    TRY(store.record_event(item.site_id, item.id, event_type, EventStatus::success, std::move(message),
                           now_timestamp()));
    return {};
}

} // namespace orbisle
