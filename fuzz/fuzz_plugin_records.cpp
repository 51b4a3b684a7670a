// The plugin's answers are decoded strictly: a required field that is
// missing, a field of the wrong JSON type or an integer outside its field's
// range makes the whole answer undecodable. Every input body goes through
// all four record decoders and each verdict is compared with a field table
// written out here, independent of the decoders.

#include "fuzz_check.hpp"

#include "core/json.hpp"
#include "wp/plugin_client.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using orbisle::Json;

// A body is run through the four decoders first and then parsed again as plain JSON to serve as
// the reference. record_ok and list_ok walk the field tables through field_ok and decide whether
// each record ought to decode. If so, the decoded values are compared with the JSON; if not,
// check_failure demands an error with the decode prefix. Testing both outcomes catches decoders
// that are too lenient as well as too strict. Kinds starting with Opt accept an absent or null
// field, the others neither.
enum class Kind { Text, OptText, Bool, OptBool, I64, U64, OptU64, U32, OptU32, Array, Object };

// Numbers stored as floating point are refused, even whole ones such as 2.0.
bool is_unsigned_within(const Json& v, std::uint64_t max)
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= max;
    // The sign is tested before the cast: -1 converted to uint64 would be 18446744073709551615 and
    // pass the widest limit.
    if (v.is_number_integer())
        return v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max;
    return false;
}

// The caller must already know that the value is a JSON object; both record_ok and list_ok check
// this first.
bool field_ok(const Json& object, const char* name, Kind kind)
{
    auto it = object.find(name);
    const bool absent = it == object.end();
    // The iterator may be the end, so absence is tested before it is dereferenced, here and in
    // every required kind below. An explicit null needs no test of its own there, because null is
    // not a string, boolean, number, array or object.
    const bool absent_or_null = absent || it->is_null();
    switch (kind) {
    case Kind::Text: return !absent && it->is_string();
    case Kind::OptText: return absent_or_null || it->is_string();
    case Kind::Bool: return !absent && it->is_boolean();
    case Kind::OptBool: return absent_or_null || it->is_boolean();
    case Kind::I64:
        // Signed values always fit. Only unsigned ones need the limit: 9223372036854775807 is
        // accepted, one more is not.
        return !absent && it->is_number_integer() &&
               (!it->is_number_unsigned() ||
                it->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    // With the largest uint64 as limit, what remains is the refusal of negative and floating-point
    // numbers.
    case Kind::U64: return !absent && is_unsigned_within(*it, std::numeric_limits<std::uint64_t>::max());
    case Kind::OptU64: return absent_or_null || is_unsigned_within(*it, std::numeric_limits<std::uint64_t>::max());
    case Kind::U32: return !absent && is_unsigned_within(*it, std::numeric_limits<std::uint32_t>::max());
    case Kind::OptU32: return absent_or_null || is_unsigned_within(*it, std::numeric_limits<std::uint32_t>::max());
    case Kind::Array: return !absent && it->is_array();
    case Kind::Object: return !absent && it->is_object();
    }
    return false;
}

struct Field {
    const char* name;
    Kind kind;
};

// The array length is deduced, so a table can grow without a separate count. Fields that are not
// in the table are ignored, so extra keys do not make a record undecodable.
template <std::size_t N>
bool record_ok(const Json& json, const Field (&fields)[N])
{
    if (!json.is_object())
        return false;
    for (const auto& field : fields)
        if (!field_ok(json, field.name, field.kind))
            return false;
    return true;
}

// supports_permanent_delete is the only optional flag. Absent or null must decode to no value,
// which is different from false.
constexpr Field status_fields[] = {
    {"site_name", Kind::Text},          {"site_url", Kind::Text},         {"site_icon_url", Kind::OptText},
    {"plugin_version", Kind::Text},     {"wordpress_version", Kind::Text}, {"max_upload_size", Kind::U64},
    {"supports_replace", Kind::Bool},   {"supports_delete", Kind::Bool},  {"supports_permanent_delete", Kind::OptBool},
};

// Used both for a body that is a single item and for each entry of a list, so a width of
// 4294967296 spoils either one.
constexpr Field item_fields[] = {
    {"id", Kind::I64},           {"status", Kind::Text},      {"filename", Kind::Text},
    {"mime_type", Kind::Text},   {"relative_path", Kind::Text}, {"filesize", Kind::OptU64},
    {"hash", Kind::OptText},     {"modified_at", Kind::Text}, {"alt_text", Kind::Text},
    {"caption", Kind::Text},     {"description", Kind::Text}, {"thumbnail_url", Kind::OptText},
    {"url", Kind::Text},         {"width", Kind::OptU32},     {"height", Kind::OptU32},
};

// All four numbers are required, even when the list of items is empty.
constexpr Field pagination_fields[] = {
    {"page", Kind::U32}, {"per_page", Kind::U32}, {"total", Kind::U32}, {"total_pages", Kind::U32}};

bool list_ok(const Json& json)
{
    // These tests must come before the lookups below, because operator[] on a const JSON object
    // requires the key to exist.
    if (!json.is_object() || !field_ok(json, "items", Kind::Array) || !field_ok(json, "pagination", Kind::Object))
        return false;
    // One bad item makes the whole list undecodable; it is not skipped.
    for (const auto& item : json["items"])
        if (!record_ok(item, item_fields))
            return false;
    return record_ok(json["pagination"], pagination_fields);
}

// Absent and null both become nullopt. The conversion relies on the field's type having been
// checked by record_ok beforehand.
template <typename T>
std::optional<T> opt(const Json& object, const char* name)
{
    auto it = object.find(name);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return it->get<T>();
}

// The decoded item carries exactly the values of its JSON object.
void check_item(const orbisle::RemoteMediaItem& item, const Json& json)
{
    // Callers pass only JSON that satisfied item_fields, so the required keys exist and these
    // conversions cannot fail on a wrong type.
    FUZZ_CHECK(item.id == json["id"].get<std::int64_t>(), "id");
    // Every state but the trash is an attachment in the library.
    const auto trash = json["status"].get<std::string>() == "trash";
    // The comparison is exact, so "Trash" or an empty status counts as active.
    FUZZ_CHECK(item.status == (trash ? orbisle::RemoteStatus::trash : orbisle::RemoteStatus::active), "status");
    FUZZ_CHECK(item.filename == json["filename"].get<std::string>(), "filename");
    FUZZ_CHECK(item.mime_type == json["mime_type"].get<std::string>(), "mime_type");
    FUZZ_CHECK(item.relative_path == json["relative_path"].get<std::string>(), "relative_path");
    // Optionals are compared whole: a size of 0 is not equal to a missing size.
    FUZZ_CHECK(item.filesize == opt<std::uint64_t>(json, "filesize"), "filesize");
    FUZZ_CHECK(item.hash == opt<std::string>(json, "hash"), "hash");
    FUZZ_CHECK(item.modified_at == json["modified_at"].get<std::string>(), "modified_at");
    FUZZ_CHECK(item.alt_text == json["alt_text"].get<std::string>(), "alt_text");
    FUZZ_CHECK(item.caption == json["caption"].get<std::string>(), "caption");
    FUZZ_CHECK(item.description == json["description"].get<std::string>(), "description");
    FUZZ_CHECK(item.thumbnail_url == opt<std::string>(json, "thumbnail_url"), "thumbnail_url");
    FUZZ_CHECK(item.url == json["url"].get<std::string>(), "url");
    FUZZ_CHECK(item.width == opt<std::uint32_t>(json, "width"), "width");
    FUZZ_CHECK(item.height == opt<std::uint32_t>(json, "height"), "height");
}

template <typename T>
void check_failure(const orbisle::Result<T>& result)
{
    // This has to come first, since there is an error message to read only when decoding failed.
    FUZZ_CHECK(!result, "rejected");
    FUZZ_CHECK(starts_with(result.error().message, "error decoding response body: "), "the decode error prefix");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    // All four decoders run before the reference parse, so they also meet bodies that are not JSON
    // at all.
    const auto status = orbisle::decode_body<orbisle::PluginStatus>(body);
    const auto item = orbisle::decode_body<orbisle::RemoteMediaItem>(body);
    const auto list = orbisle::decode_body<orbisle::MediaListResponse>(body);
    const auto deleted = orbisle::decode_body<orbisle::PermanentDeleteResponse>(body);

    // The reference parse: exactly one JSON value, nothing after it.
    const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
    // Without a JSON value no record can be valid, so all four must have failed, and there is
    // nothing to compare.
    if (json.is_discarded()) {
        check_failure(status);
        check_failure(item);
        check_failure(list);
        check_failure(deleted);
        return 0;
    }

    if (record_ok(json, status_fields)) {
        // Checked before the decoded record is dereferenced in the lines below.
        FUZZ_CHECK(status.has_value(), "a well-formed status decodes");
        FUZZ_CHECK(status->site_name == json["site_name"].get<std::string>(), "site_name");
        FUZZ_CHECK(status->site_icon_url == opt<std::string>(json, "site_icon_url"), "site_icon_url");
        FUZZ_CHECK(status->max_upload_size == json["max_upload_size"].get<std::uint64_t>(), "max_upload_size");
        FUZZ_CHECK(status->supports_replace == json["supports_replace"].get<bool>(), "supports_replace");
        FUZZ_CHECK(status->supports_permanent_delete == opt<bool>(json, "supports_permanent_delete"),
                   "supports_permanent_delete");
    } else {
        check_failure(status);
    }

    if (record_ok(json, item_fields)) {
        FUZZ_CHECK(item.has_value(), "a well-formed item decodes");
        check_item(*item, json);
    } else {
        check_failure(item);
    }

    if (list_ok(json)) {
        FUZZ_CHECK(list.has_value(), "a well-formed list decodes");
        const Json& items = json["items"];
        // Equal sizes keep the index below within both sequences, and comparing entry by entry
        // proves the order.
        FUZZ_CHECK(list->items.size() == items.size(), "every item is kept, in order");
        for (std::size_t i = 0; i < items.size(); ++i)
            check_item(list->items[i], items[i]);
        const Json& p = json["pagination"];
        FUZZ_CHECK(list->pagination.page == p["page"].get<std::uint32_t>(), "page");
        FUZZ_CHECK(list->pagination.per_page == p["per_page"].get<std::uint32_t>(), "per_page");
        FUZZ_CHECK(list->pagination.total == p["total"].get<std::uint32_t>(), "total");
        FUZZ_CHECK(list->pagination.total_pages == p["total_pages"].get<std::uint32_t>(), "total_pages");
    } else {
        check_failure(list);
    }

    // This record has a single field, so it needs no table. A body with deleted set to false still
    // decodes, and the value itself is compared.
    if (json.is_object() && field_ok(json, "deleted", Kind::Bool)) {
        FUZZ_CHECK(deleted.has_value() && deleted->deleted == json["deleted"].get<bool>(), "deleted");
    } else {
        check_failure(deleted);
    }
    return 0;
}
