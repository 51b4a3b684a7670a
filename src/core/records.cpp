/*
 * Turns the records into JSON in two ways and reads the command arguments back out of JSON. The
 * to_json functions build a tree, while the append_json functions write the compact text straight
 * into a string. For a media item both walk for_each_media_item_field, so its keys and their order
 * come from one list. The two ways must keep giving the same text, so a change to a value's form
 * or to the object around a MediaList has to be made in both.
 */
#include "core/records.hpp"

#include <array>
#include <type_traits>
#include <utility>

namespace orbisle {

namespace {

// A word goes out as its text; a text given up is moved.
template <typename T>
Json value_json(T&& value)
{
    // remove_cvref_t lets the test see an enum behind a const or reference type. An enum left to
    // the JSON library would be written as its number.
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

// The optional overloads win only for const or rvalue optionals. A non-const optional lvalue would
// match this one better and miss the null handling, so pass optionals const or moved.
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
        // `item` has a name and so is an lvalue here; only the deduced type still tells that the
        // caller gave it up.
        if constexpr (std::is_rvalue_reference_v<Item&&>)
            j.add(field.name, field_json(std::move(item.*field.member)));
        else
            j.add(field.name, field_json(item.*field.member));
    });
    return j.take();
}

} // namespace

// The fields are listed by hand, so a new one must be added here as well; the 8 only reserves
// room.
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

// The sync status is left alone; a caller that needs another one sets it itself.
void clear_accepted_difference(MediaItem& item)
{
    item.ignored_local_hash.reset();
    item.ignored_remote_hash.reset();
    item.ignored_status.reset();
    item.ignored_at.reset();
}

// Local path, local hash, sync status and last sync time stay as they were.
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

Json to_json(const MediaList& list)
{
    // The cast picks the overload for plain vectors; passing `list` itself would call this
    // function again without end.
    if (!list.changes)
        return to_json(static_cast<const std::vector<MediaItem>&>(list));
    JsonObjectBuilder object(5);
    object.add("version", list.changes->version)
        .add("full", list.changes->full)
        .add("items", to_json(static_cast<const std::vector<MediaItem>&>(list)))
        .add("removed", list.changes->removed);
    // Unlike a record's absent optional, which goes out as null, this key is left out altogether.
    if (list.changes->listing_pages)
        object.add("listing_pages", *list.changes->listing_pages);
    return object.take();
}

namespace {

void append_value(std::string& out, const std::string& text)
{
    append_json_string(out, text);
}

template <Word E>
void append_value(std::string& out, E word)
{
    append_json_string(out, to_text(word));
}

void append_value(std::string& out, std::int64_t number)
{
    append_json_number(out, number);
}

void append_value(std::string& out, std::uint64_t number)
{
    append_json_number(out, number);
}

// Widened by hand, because a 32-bit value converts equally well to both append_json_number
// overloads and the call would be ambiguous.
void append_value(std::string& out, std::uint32_t number)
{
    append_json_number(out, std::uint64_t{number});
}

// The overloads for strings and integers must stay above this template: those types do not bring
// this namespace into the lookup when it is instantiated.
template <typename T>
void append_value(std::string& out, const std::optional<T>& value)
{
    if (value)
        append_value(out, *value);
    else
        out.append("null");
}

// `"name":` of every field, with the comma before all but the first.
const std::array<std::string, media_item_field_count>& media_item_keys()
{
    // Built once, on the first call, and shared from then on. Index 0 gives `"id":` and index 1
    // gives `,"site_id":`. Names go in unescaped, so they must not need escaping.
    static const auto keys = [] {
        std::array<std::string, media_item_field_count> out;
        for_each_media_item_field([&](std::size_t index, const auto& field) {
            out[index] = (index > 0 ? ",\"" : "\"") + std::string(field.name) + "\":";
        });
        return out;
    }();
    return keys;
}

std::size_t text_size(const std::string& text)
{
    return text.size();
}

std::size_t text_size(const std::optional<std::string>& text)
{
    return text ? text->size() : 0;
}

// Numbers and words count as 0 here, since the fixed allowance in size_hint has room for them.
template <typename T>
std::size_t text_size(const T&)
{
    return 0;
}

// A little over the item's JSON size as a rule, so a list's text is
// allocated once rather than grown and copied while it is written.
std::size_t size_hint(const MediaItem& item)
{
    std::size_t size = 2;
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        // The 22 covers the quotes, a null, a word's text or a number of up to 20 digits. For the
        // filename `a.png` this adds 12 + 5 + 22 = 39, while 19 characters are written.
        size += media_item_keys()[index].size() + text_size(item.*field.member) + 22;
    });
    // The extra 1/32 leaves some room for escapes. A text with many of them may still outgrow the
    // hint, which costs another allocation but no correctness.
    return size + size / 32;
}

} // namespace

void append_json(std::string& out, const MediaItem& item)
{
    const auto& keys = media_item_keys();
    out.push_back('{');
    for_each_media_item_field([&](std::size_t index, const auto& field) {
        out.append(keys[index]);
        append_value(out, item.*field.member);
    });
    out.push_back('}');
}

void append_json(std::string& out, const std::vector<MediaItem>& items)
{
    // reserve takes the total capacity, so what `out` already holds is counted too; the 2 is for
    // the brackets and the 1 per item for its comma.
    std::size_t hint = out.size() + 2;
    for (const auto& item : items)
        hint += size_hint(item) + 1;
    out.reserve(hint);
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        append_json(out, items[i]);
    }
    out.push_back(']');
}

void append_json(std::string& out, const MediaList& list)
{
    // The base type makes the calls below choose the vector overload instead of this one again.
    const auto& items = static_cast<const std::vector<MediaItem>&>(list);
    if (!list.changes) {
        append_json(out, items);
        return;
    }
    // Keys, their order and the omitted listing_pages must match to_json(const MediaList&).
    out.append("{\"version\":");
    append_json_string(out, list.changes->version);
    out.append(list.changes->full ? ",\"full\":true,\"items\":" : ",\"full\":false,\"items\":");
    append_json(out, items);
    out.append(",\"removed\":[");
    for (std::size_t i = 0; i < list.changes->removed.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        append_json_string(out, list.changes->removed[i]);
    }
    out.push_back(']');
    if (list.changes->listing_pages)
        out.append(",\"listing_pages\":").append(std::to_string(*list.changes->listing_pages));
    out.push_back('}');
}

Result<ConnectSiteInput> connect_site_input_from_json(const Json& json)
{
    // The reader looks up members by name, so any other kind of JSON is turned away before it is
    // used.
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

// All three texts are required: a caller changing only the caption still has to send the other
// two.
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
    // This checks only that the number fits 32 unsigned bits; the refresh interval limits in
    // core/vocabulary.hpp are not applied here.
    input.remote_refresh_interval_seconds = TRY(r.u32("remote_refresh_interval_seconds"));
    return input;
}

} // namespace orbisle
