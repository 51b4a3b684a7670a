#include "core/records.hpp"

#include <type_traits>
#include <utility>

namespace orbisle {

namespace {

// A word goes out as its text; a text given up is moved.
template <typename T>
Json value_json(T&& value)
{
    if constexpr (Word<std::remove_cvref_t<T>>)
        return Json(std::string(to_text(value)));
    else
        return Json(std::forward<T>(value));
}

template <typename T>
Json field_json(const std::optional<T>& value)
{
    return value ? value_json(*value) : Json(nullptr);
}

template <typename T>
Json field_json(std::optional<T>&& value)
{
    return value ? value_json(std::move(*value)) : Json(nullptr);
}

template <typename T>
Json field_json(T&& value)
{
    return value_json(std::forward<T>(value));
}

// Moves the texts out of the item when it is given as an rvalue.
template <typename Item>
Json media_item_json(Item&& item)
{
    JsonObjectBuilder j(media_item_field_count);
    for_each_media_item_field([&](std::size_t, const auto& field) {
        if constexpr (std::is_rvalue_reference_v<Item&&>)
            j.add(field.name, field_json(std::move(item.*field.member)));
        else
            j.add(field.name, field_json(item.*field.member));
    });
    return j.take();
}

} // namespace

Json to_json(const Site& site)
{
    return JsonObjectBuilder(8)
        .add("id", site.id)
        .add("name", site.name)
        .add("url", site.url)
        .add("local_root", site.local_root)
        .add("username", site.username)
        .add("site_icon_url", field_json(site.site_icon_url))
        .add("created_at", site.created_at)
        .add("updated_at", site.updated_at)
        .take();
}

Json to_json(const SiteSettings& settings)
{
    return JsonObjectBuilder(7)
        .add("site_id", settings.site_id)
        .add("auto_sync_mode", field_json(settings.auto_sync_mode))
        .add("local_delete_behavior", field_json(settings.local_delete_behavior))
        .add("remote_delete_behavior", field_json(settings.remote_delete_behavior))
        .add("remote_refresh_interval_seconds", settings.remote_refresh_interval_seconds)
        .add("created_at", settings.created_at)
        .add("updated_at", settings.updated_at)
        .take();
}

Json to_json(const MediaItem& item)
{
    return media_item_json(item);
}

Json to_json(MediaItem&& item)
{
    return media_item_json(std::move(item));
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
    return JsonObjectBuilder(7)
        .add("id", event.id)
        .add("site_id", event.site_id)
        .add("media_item_id", field_json(event.media_item_id))
        .add("event_type", field_json(event.event_type))
        .add("status", field_json(event.status))
        .add("message", field_json(event.message))
        .add("created_at", event.created_at)
        .take();
}

Json to_json(const EventPage& page)
{
    return JsonObjectBuilder(5)
        .add("items", to_json(page.items))
        .add("page", page.page)
        .add("per_page", page.per_page)
        .add("total", page.total)
        .add("total_pages", page.total_pages)
        .take();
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
