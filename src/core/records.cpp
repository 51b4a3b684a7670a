#include "core/records.hpp"

namespace orbisle {

namespace {

template <typename T>
Json optional_json(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

Json to_json(const Site& site)
{
    Json j = Json::object();
    j["id"] = site.id;
    j["name"] = site.name;
    j["url"] = site.url;
    j["local_root"] = site.local_root;
    j["username"] = site.username;
    j["site_icon_url"] = optional_json(site.site_icon_url);
    j["created_at"] = site.created_at;
    j["updated_at"] = site.updated_at;
    return j;
}

Json to_json(const SiteSettings& settings)
{
    Json j = Json::object();
    j["site_id"] = settings.site_id;
    j["auto_sync_mode"] = settings.auto_sync_mode;
    j["local_delete_behavior"] = settings.local_delete_behavior;
    j["remote_delete_behavior"] = settings.remote_delete_behavior;
    j["remote_refresh_interval_seconds"] = settings.remote_refresh_interval_seconds;
    j["created_at"] = settings.created_at;
    j["updated_at"] = settings.updated_at;
    return j;
}

Json to_json(const MediaItem& item)
{
    Json j = Json::object();
    j["id"] = item.id;
    j["site_id"] = item.site_id;
    j["wp_attachment_id"] = optional_json(item.wp_attachment_id);
    j["local_path"] = optional_json(item.local_path);
    j["remote_path"] = optional_json(item.remote_path);
    j["remote_url"] = optional_json(item.remote_url);
    j["thumbnail_url"] = optional_json(item.thumbnail_url);
    j["filename"] = item.filename;
    j["mime_type"] = optional_json(item.mime_type);
    j["file_hash"] = optional_json(item.file_hash);
    j["local_hash"] = optional_json(item.local_hash);
    j["remote_hash"] = optional_json(item.remote_hash);
    j["ignored_local_hash"] = optional_json(item.ignored_local_hash);
    j["ignored_remote_hash"] = optional_json(item.ignored_remote_hash);
    j["ignored_status"] = optional_json(item.ignored_status);
    j["ignored_at"] = optional_json(item.ignored_at);
    j["filesize"] = optional_json(item.filesize);
    j["local_modified_at"] = optional_json(item.local_modified_at);
    j["remote_modified_at"] = optional_json(item.remote_modified_at);
    j["last_synced_at"] = optional_json(item.last_synced_at);
    j["sync_status"] = item.sync_status;
    j["conflict_state"] = optional_json(item.conflict_state);
    j["alt_text"] = item.alt_text;
    j["caption"] = item.caption;
    j["description"] = item.description;
    j["width"] = optional_json(item.width);
    j["height"] = optional_json(item.height);
    j["created_at"] = item.created_at;
    j["updated_at"] = item.updated_at;
    return j;
}

Json to_json(const SyncEvent& event)
{
    Json j = Json::object();
    j["id"] = event.id;
    j["site_id"] = event.site_id;
    j["media_item_id"] = optional_json(event.media_item_id);
    j["event_type"] = event.event_type;
    j["status"] = event.status;
    j["message"] = optional_json(event.message);
    j["created_at"] = event.created_at;
    return j;
}

Json to_json(const EventPage& page)
{
    Json j = Json::object();
    j["items"] = to_json(page.items);
    j["page"] = page.page;
    j["per_page"] = page.per_page;
    j["total"] = page.total;
    j["total_pages"] = page.total_pages;
    return j;
}

Result<ConnectSiteInput> connect_site_input_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    ConnectSiteInput input;
    input.site_url = TRY(r.text("site_url"));
    input.username = TRY(r.text("username"));
    input.application_password = TRY(r.text("application_password"));
    input.local_root = TRY(r.text("local_root"));
    return input;
}

Result<MetadataInput> metadata_input_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    MetadataInput input;
    input.alt_text = TRY(r.text("alt_text"));
    input.caption = TRY(r.text("caption"));
    input.description = TRY(r.text("description"));
    return input;
}

Result<SiteSettingsInput> site_settings_input_from_json(const Json& json)
{
    if (!json.is_object())
        return fail("expected an object");
    JsonReader r(json);
    SiteSettingsInput input;
    input.auto_sync_mode = TRY(r.text("auto_sync_mode"));
    input.local_delete_behavior = TRY(r.text("local_delete_behavior"));
    input.remote_delete_behavior = TRY(r.text("remote_delete_behavior"));
    input.remote_refresh_interval_seconds = TRY(r.u32("remote_refresh_interval_seconds"));
    return input;
}

} // namespace orbisle
