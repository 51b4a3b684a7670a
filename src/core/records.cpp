#include "core/records.hpp"

namespace orbisle {

namespace {

// A word goes out as its text.
template <typename T>
Json value_json(const T& value)
{
    if constexpr (Word<T>)
        return Json(std::string(to_text(value)));
    else
        return Json(value);
}

template <typename T>
Json optional_json(const std::optional<T>& value)
{
    return value ? value_json(*value) : Json(nullptr);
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
    j["auto_sync_mode"] = value_json(settings.auto_sync_mode);
    j["local_delete_behavior"] = value_json(settings.local_delete_behavior);
    j["remote_delete_behavior"] = value_json(settings.remote_delete_behavior);
    j["remote_refresh_interval_seconds"] = settings.remote_refresh_interval_seconds;
    j["created_at"] = settings.created_at;
    j["updated_at"] = settings.updated_at;
    return j;
}

Json to_json(const MediaItem& item)
{
    Json j = Json::object();
    for_each_media_item_field([&](std::size_t, const auto& field) {
        const auto& value = item.*field.member;
        if constexpr (requires { value.has_value(); })
            j[std::string(field.name)] = optional_json(value);
        else
            j[std::string(field.name)] = value_json(value);
    });
    return j;
}

void clear_accepted_difference(MediaItem& item)
{
    item.ignored_local_hash.reset();
    item.ignored_remote_hash.reset();
    item.ignored_status.reset();
    item.ignored_at.reset();
}

void clear_remote_side(MediaItem& item)
{
    item.wp_attachment_id.reset();
    item.remote_path.reset();
    item.remote_url.reset();
    item.thumbnail_url.reset();
    item.remote_hash.reset();
    item.remote_modified_at.reset();
}

Json to_json(const SyncEvent& event)
{
    Json j = Json::object();
    j["id"] = event.id;
    j["site_id"] = event.site_id;
    j["media_item_id"] = optional_json(event.media_item_id);
    j["event_type"] = value_json(event.event_type);
    j["status"] = value_json(event.status);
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
