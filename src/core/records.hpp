#pragma once

// The records that cross the command interface and that the store keeps.
// JSON field names equal the database column names; output always carries
// every field, absent optional values as null.

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/vocabulary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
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
    // Kept by the store, not part of the record's JSON: the sync folder
    // carries this site's marker (files/folder_marker.hpp), so a folder
    // without it is not the one the user connected.
    bool folder_marked = false;

    bool operator==(const Site&) const = default;
};

struct SiteSettings {
    std::string site_id;
    SyncMode auto_sync_mode = default_auto_sync_mode;
    LocalDeleteBehavior local_delete_behavior = default_local_delete_behavior;
    RemoteDeleteBehavior remote_delete_behavior = default_remote_delete_behavior;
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
    std::optional<SyncStatus> ignored_status;
    std::optional<std::string> ignored_at;
    std::optional<std::uint64_t> filesize;
    std::optional<std::string> local_modified_at;
    std::optional<std::string> remote_modified_at;
    std::optional<std::string> last_synced_at;
    SyncStatus sync_status = SyncStatus::synced;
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

// One field of a record: its name (the JSON key and the column name) and its
// member.
template <typename Record, typename T>
struct Field {
    std::string_view name;
    T Record::*member;
};

template <typename Record, typename T>
constexpr Field<Record, T> record_field(std::string_view name, T Record::*member)
{
    return {name, member};
}

// Every field of a media item once, in the column order of media_items: the
// item's JSON, the store's binding and its row reading all walk this list.
inline constexpr auto media_item_fields = std::tuple{
    record_field("id", &MediaItem::id),
    record_field("site_id", &MediaItem::site_id),
    record_field("wp_attachment_id", &MediaItem::wp_attachment_id),
    record_field("local_path", &MediaItem::local_path),
    record_field("remote_path", &MediaItem::remote_path),
    record_field("remote_url", &MediaItem::remote_url),
    record_field("thumbnail_url", &MediaItem::thumbnail_url),
    record_field("filename", &MediaItem::filename),
    record_field("mime_type", &MediaItem::mime_type),
    record_field("file_hash", &MediaItem::file_hash),
    record_field("local_hash", &MediaItem::local_hash),
    record_field("remote_hash", &MediaItem::remote_hash),
    record_field("ignored_local_hash", &MediaItem::ignored_local_hash),
    record_field("ignored_remote_hash", &MediaItem::ignored_remote_hash),
    record_field("ignored_status", &MediaItem::ignored_status),
    record_field("ignored_at", &MediaItem::ignored_at),
    record_field("filesize", &MediaItem::filesize),
    record_field("local_modified_at", &MediaItem::local_modified_at),
    record_field("remote_modified_at", &MediaItem::remote_modified_at),
    record_field("last_synced_at", &MediaItem::last_synced_at),
    record_field("sync_status", &MediaItem::sync_status),
    record_field("conflict_state", &MediaItem::conflict_state),
    record_field("alt_text", &MediaItem::alt_text),
    record_field("caption", &MediaItem::caption),
    record_field("description", &MediaItem::description),
    record_field("width", &MediaItem::width),
    record_field("height", &MediaItem::height),
    record_field("created_at", &MediaItem::created_at),
    record_field("updated_at", &MediaItem::updated_at),
};

inline constexpr std::size_t media_item_field_count = std::tuple_size_v<decltype(media_item_fields)>;

// Calls `visit(index, field)` for every field of a media item, in order.
template <typename Visit>
constexpr void for_each_media_item_field(Visit&& visit)
{
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (visit(I, std::get<I>(media_item_fields)), ...);
    }(std::make_index_sequence<media_item_field_count>{});
}

// The accepted-difference fields, cleared together whenever the accepted
// difference no longer holds.
void clear_accepted_difference(MediaItem& item);

// What an item knows of its WordPress attachment, cleared together when the
// attachment is gone for good.
void clear_remote_side(MediaItem& item);

struct SyncEvent {
    std::string id;
    std::string site_id;
    std::optional<std::string> media_item_id;
    EventType event_type = EventType::uploaded;
    EventStatus status = EventStatus::success;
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

// The words as sent: the settings command checks them itself, since an
// unknown one has its own message.
struct SiteSettingsInput {
    std::string auto_sync_mode;
    std::string local_delete_behavior;
    std::string remote_delete_behavior;
    std::uint32_t remote_refresh_interval_seconds = 0;
};

Json to_json(const Site& site);
Json to_json(const SiteSettings& settings);
Json to_json(const MediaItem& item);
// Moves the item's texts into the JSON.
Json to_json(MediaItem&& item);
Json to_json(const SyncEvent& event);
Json to_json(const EventPage& page);

template <typename T>
Json to_json(const std::vector<T>& records)
{
    Json array = json_array_with_capacity(records.size());
    for (const auto& record : records)
        array.push_back(to_json(record));
    return array;
}

// Moves the records' texts into the JSON instead of copying them, so a long
// list is not held twice over.
template <typename T>
Json to_json(std::vector<T>&& records)
{
    Json array = json_array_with_capacity(records.size());
    for (auto& record : records)
        array.push_back(to_json(std::move(record)));
    return array;
}

// What an answer asked with a list version carries beside its items.
struct ListChanges {
    // The version of this answer, to be given back with the next request.
    std::string version;
    // The items are the whole list: the version given could not be used.
    bool full = false;
    // The ids of the items removed since the version given (none when full).
    std::vector<std::string> removed;
    // A refresh's answer: how many listing pages it read from WordPress, by
    // which the page paces the site's next refresh.
    std::optional<std::uint32_t> listing_pages = std::nullopt;

    bool operator==(const ListChanges&) const = default;
};

// A site's media list as the listing and sync commands answer it: items in
// list order and, for a caller that gave the version it holds, the changes;
// the items are then only those added or changed since (unless `full`).
// It is a list of items first, so a caller that only wants the items uses
// it as one.
struct MediaList : std::vector<MediaItem> {
    MediaList() = default;
    MediaList(std::vector<MediaItem> items, std::optional<ListChanges> list_changes = std::nullopt)
        : std::vector<MediaItem>(std::move(items)), changes(std::move(list_changes))
    {
    }

    std::optional<ListChanges> changes;
};

// Without changes the plain array of items; with them an object
// {"version", "full", "items", "removed"}.
Json to_json(const MediaList& list);

// The compact JSON text of records, written straight from them: the text
// json_text(to_json(...)) gives, without building the tree first. Whole
// lists are answered this way.
void append_json(std::string& out, const MediaItem& item);
void append_json(std::string& out, const std::vector<MediaItem>& items);
void append_json(std::string& out, const MediaList& list);

// Strict decoding of the argument records; the failure text names the field.
Result<ConnectSiteInput> connect_site_input_from_json(const Json& json);
Result<MetadataInput> metadata_input_from_json(const Json& json);
Result<SiteSettingsInput> site_settings_input_from_json(const Json& json);

} // namespace orbisle
