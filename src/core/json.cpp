/*
 * Reads typed fields out of JSON objects, writes JSON as compact text and parses text into JSON.
 * The readers look a field up with find(), check its type and turn a mismatch into a message
 * naming the field; the optional ones also accept an absent field or null. Writing walks the value
 * recursively and appends to one string, leaving to the library's serializer only what the short
 * paths do not cover. Parsing turns the library's exceptions into failures that do not quote the
 * input.
 */
#include "core/json.hpp"

#include <charconv>
#include <limits>

namespace orbisle {

namespace {

std::string field_error(std::string_view field, std::string_view expected)
{
    return "field `" + std::string(field) + "`: expected " + std::string(expected);
}

std::string missing(std::string_view field)
{
    return "missing field `" + std::string(field) + "`";
}

// The library holds an integer as signed or unsigned depending on how it was made, so both forms
// are accepted. The range is checked before the cast, so nothing wraps: for 32 bits 4294967295
// passes, while 4294967296 and -1 fail. A floating-point value fails even when whole, such as 3.0.
// The error text is empty because this function does not know the field; the JsonReader methods
// put their own in its place.
template <typename T>
Result<T> unsigned_from(const Json& value, std::uint64_t max)
{
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= max)
            return static_cast<T>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= 0 && static_cast<std::uint64_t>(v) <= max)
            return static_cast<T>(v);
    }
    return fail("");
}

} // namespace

Result<std::uint32_t> json_to_u32(const Json& value)
{
    return unsigned_from<std::uint32_t>(value, std::numeric_limits<std::uint32_t>::max());
}

Result<std::uint64_t> json_to_u64(const Json& value)
{
    return unsigned_from<std::uint64_t>(value, std::numeric_limits<std::uint64_t>::max());
}

Result<std::int64_t> json_to_i64(const Json& value)
{
    // is_number_integer() is also true for unsigned values, so those are kept out here and get the
    // range check below: 9223372036854775807 passes, one more fails.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v);
    }
    return fail("");
}

// A value that is no object yields null for each field, so the required readers report the field
// as missing. A field holding JSON null is found and yields a pointer to that null, which is how
// callers tell it from an absent one.
const Json* JsonReader::find(std::string_view field) const
{
    if (!m_object.is_object())
        return nullptr;
    auto it = m_object.find(field);
    return it == m_object.end() ? nullptr : &*it;
}

// An explicit null is a type error here, not a missing field.
Result<std::string> JsonReader::text(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    if (!v->is_string())
        return fail(field_error(field, "a string"));
    return v->get<std::string>();
}

// Absent and null both give an empty optional, but a wrong type still fails, so a mistyped value
// is not taken for one left out.
Result<std::optional<std::string>> JsonReader::optional_text(std::string_view field) const
{
    const Json* v = find(field);
    if (!v || v->is_null())
        return std::optional<std::string>{};
    if (!v->is_string())
        return fail(field_error(field, "a string or null"));
    return std::optional<std::string>{v->get<std::string>()};
}

Result<bool> JsonReader::boolean(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    if (!v->is_boolean())
        return fail(field_error(field, "a boolean"));
    return v->get<bool>();
}

Result<std::optional<bool>> JsonReader::optional_boolean(std::string_view field) const
{
    const Json* v = find(field);
    if (!v || v->is_null())
        return std::optional<bool>{};
    if (!v->is_boolean())
        return fail(field_error(field, "a boolean or null"));
    return std::optional<bool>{v->get<bool>()};
}

Result<std::uint32_t> JsonReader::u32(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    // The converter's own error has no text, so it is dropped for one that names the field.
    auto r = json_to_u32(*v);
    if (!r)
        return fail(field_error(field, "an unsigned 32-bit integer"));
    return *r;
}

Result<std::optional<std::uint32_t>> JsonReader::optional_u32(std::string_view field) const
{
    const Json* v = find(field);
    if (!v || v->is_null())
        return std::optional<std::uint32_t>{};
    auto r = json_to_u32(*v);
    if (!r)
        return fail(field_error(field, "an unsigned 32-bit integer or null"));
    return std::optional<std::uint32_t>{*r};
}

Result<std::uint64_t> JsonReader::u64(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    auto r = json_to_u64(*v);
    if (!r)
        return fail(field_error(field, "an unsigned 64-bit integer"));
    return *r;
}

Result<std::optional<std::uint64_t>> JsonReader::optional_u64(std::string_view field) const
{
    const Json* v = find(field);
    if (!v || v->is_null())
        return std::optional<std::uint64_t>{};
    auto r = json_to_u64(*v);
    if (!r)
        return fail(field_error(field, "an unsigned 64-bit integer or null"));
    return std::optional<std::uint64_t>{*r};
}

Result<std::int64_t> JsonReader::i64(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    auto r = json_to_i64(*v);
    if (!r)
        return fail(field_error(field, "a signed 64-bit integer"));
    return *r;
}

// One element of another type fails the whole field, so callers get no partial list. An empty
// array is valid and gives an empty vector.
Result<std::vector<std::string>> JsonReader::text_array(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    if (!v->is_array())
        return fail(field_error(field, "an array of strings"));
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const auto& element : *v) {
        if (!element.is_string())
            return fail(field_error(field, "an array of strings"));
        out.push_back(element.get<std::string>());
    }
    return out;
}

Result<std::optional<std::vector<std::string>>> JsonReader::optional_text_array(std::string_view field) const
{
    const Json* v = find(field);
    if (!v || v->is_null())
        return std::optional<std::vector<std::string>>{};
    // The field is present and not null by now, so text_array() can only fail over its type; its
    // message then does not mention null.
    return std::optional<std::vector<std::string>>{TRY(text_array(field))};
}

// The pointer leads into the reader's own object rather than to a copy, so it must not be used
// once that object is gone or changed.
Result<const Json*> JsonReader::object(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    if (!v->is_object())
        return fail(field_error(field, "an object"));
    return v;
}

Result<const Json*> JsonReader::array(std::string_view field) const
{
    const Json* v = find(field);
    if (!v)
        return fail(missing(field));
    if (!v->is_array())
        return fail(field_error(field, "an array"));
    return v;
}

namespace {

// Texts that need no escaping and no UTF-8 checking.
bool plain_ascii(std::string_view text)
{
    for (const unsigned char c : text)
        if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
            return false;
    return true;
}

// Anything else goes through the library's own writer.
void append_by_library(std::string& out, const Json& value)
{
    // With the replace handler, invalid UTF-8 is written as U+FFFD; the default handler would
    // throw. The flags given to dump() ask for compact text with non-ASCII characters left
    // unescaped.
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
}

void append_text(std::string& out, std::string_view text)
{
    // Only text outside the plain set pays for a temporary Json and a serializer; the rest is
    // copied between quotes as it is.
    if (!plain_ascii(text)) {
        append_by_library(out, Json(std::string(text)));
        return;
    }
    out.push_back('"');
    out.append(text);
    out.push_back('"');
}

template <typename Number>
void append_number(std::string& out, Number number)
{
    // The longest 64-bit integers, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars always has room. It writes no terminator, hence the append by range.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

} // namespace

// Appends to what out already holds and calls itself for members and elements, so nested values
// need no strings of their own. An object {"a": [1, true]} comes out as {"a":[1,true]}, without
// spaces.
void append_json_text(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (!first)
                out.push_back(',');
            first = false;
            // Keys need the same escaping as string values.
            append_text(out, key);
            out.push_back(':');
            append_json_text(out, member);
        }
        out.push_back('}');
        return;
    }
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value.get_ref<const Json::array_t&>()) {
            if (!first)
                out.push_back(',');
            first = false;
            append_json_text(out, element);
        }
        out.push_back(']');
        return;
    }
    case Json::value_t::string:
        append_text(out, value.get_ref<const std::string&>());
        return;
    case Json::value_t::number_integer:
        append_number(out, value.get<std::int64_t>());
        return;
    case Json::value_t::number_unsigned:
        append_number(out, value.get<std::uint64_t>());
        return;
    case Json::value_t::boolean:
        out.append(value.get<bool>() ? "true" : "false");
        return;
    case Json::value_t::null:
        out.append("null");
        return;
    // Floating-point numbers end up here, so their formatting stays the library's.
    default:
        append_by_library(out, value);
        return;
    }
}

// Together with the number overloads below, this lets a caller write single values without first
// wrapping them in a Json.
void append_json_string(std::string& out, std::string_view text)
{
    append_text(out, text);
}

void append_json_number(std::string& out, std::int64_t number)
{
    append_number(out, number);
}

void append_json_number(std::string& out, std::uint64_t number)
{
    append_number(out, number);
}

std::string json_text(const Json& value)
{
    std::string out;
    append_json_text(out, value);
    return out;
}

Result<Json> parse_json(std::string_view text)
{
    try {
        // The whole text must be one JSON value; anything but whitespace after it is a parse
        // error.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // The library's text ends with what it read last, which may be part
        // of a password: only where and what kind of error stays.
        std::string_view what = e.what();
        if (const auto start = what.find("parse error"); start != std::string_view::npos)
            what.remove_prefix(start);
        // Cuts from the marker to the end, which is where the quoted input stands; a message
        // without the marker is kept whole.
        if (const auto read = what.find("; last read:"); read != std::string_view::npos)
            what = what.substr(0, read);
        // The view points into the exception's text, so it is copied into a string before the
        // handler ends.
        return fail(std::string(what));
    } catch (const Json::exception& e) {
        // The others (a number too large for any type) quote the text too.
        return fail("not valid JSON: a value is out of range");
    }
}

} // namespace orbisle
