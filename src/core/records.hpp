#pragma once

// The records that cross the command interface and that the store keeps.
// JSON field names equal the database column names; output always carries
// every field, absent optional values as null.

#include "core/error.hpp"
#include "core/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orbisle {

struct Site {
    std::string id;
    std::string name;
    std::string url;
    std::string local_root;
    std::string username;
    std::optional<std::string> site_icon_url;
    std::string created_at;
    std::string updated_at;

    bool operator==(const Site&) const = default;
};

struct SiteSettings {
    std::string site_id;
    std::string auto_sync_mode;
    std::string local_delete_behavior;
    std::string remote_delete_behavior;
    std::uint32_t remote_refresh_interval_seconds = 10;
    std::string created_at;
    std::string updated_at;

    bool operator==(const SiteSettings&) const = default;
};

struct MediaItem {
    std::string id;
    std::string site_id;
    std::optional<std::int64_t> wp_attachment_id;
    std::optional<std::string> local_path;
    std::optional<std::string> remote_path;
    std::optional<std::string> remote_url;
    std::optional<std::string> thumbnail_url;
    std::string filename;
    std::optional<std::string> mime_type;
    std::optional<std::string> file_hash;
    std::optional<std::string> local_hash;
    std::optional<std::string> remote_hash;
    std::optional<std::string> ignored_local_hash;
    std::optional<std::string> ignored_remote_hash;
    std::optional<std::string> ignored_status;
    std::optional<std::string> ignored_at;
    std::optional<std::uint64_t> filesize;
    std::optional<std::string> local_modified_at;
    std::optional<std::string> remote_modified_at;
    std::optional<std::string> last_synced_at;
    std::string sync_status;
    std::optional<std::string> conflict_state;
    std::string alt_text;
    std::string caption;
    std::string description;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::string created_at;
    std::string updated_at;

    bool operator==(const MediaItem&) const = default;
};

struct SyncEvent {
    std::string id;
    std::string site_id;
    std::optional<std::string> media_item_id;
    std::string event_type;
    std::string status;
    std::optional<std::string> message;
    std::string created_at;

    bool operator==(const SyncEvent&) const = default;
};

struct EventPage {
    std::vector<SyncEvent> items;
    std::uint32_t page = 1;
    std::uint32_t per_page = 25;
    std::uint32_t total = 0;
    std::uint32_t total_pages = 1;
};

// Argument records: every field required, unknown fields ignored.
struct ConnectSiteInput {
    std::string site_url;
    std::string username;
    std::string application_password;
    std::string local_root;
};

struct MetadataInput {
    std::string alt_text;
    std::string caption;
    std::string description;
};

struct SiteSettingsInput {
    std::string auto_sync_mode;
    std::string local_delete_behavior;
    std::string remote_delete_behavior;
    std::uint32_t remote_refresh_interval_seconds = 0;
};

Json to_json(const Site& site);
Json to_json(const SiteSettings& settings);
Json to_json(const MediaItem& item);
Json to_json(const SyncEvent& event);
Json to_json(const EventPage& page);

template <typename T>
Json to_json(const std::vector<T>& records)
{
    Json array = Json::array();
    for (const auto& record : records)
        array.push_back(to_json(record));
    return array;
}

// Strict decoding of the argument records; the failure text names the field.
Result<ConnectSiteInput> connect_site_input_from_json(const Json& json);
Result<MetadataInput> metadata_input_from_json(const Json& json);
Result<SiteSettingsInput> site_settings_input_from_json(const Json& json);

} // namespace orbisle
