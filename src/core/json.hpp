#pragma once

// JSON as the backend writes and reads it. Records keep their fields in the
// order they are declared, so output uses the insertion-ordered variant.

#include "core/error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisle {

using Json = nlohmann::ordered_json;

// Builds an object member by member in the order given. The ordered JSON
// type looks every key up by a linear search when members are set by name;
// records know their keys are distinct and append them directly.
class JsonObjectBuilder {
public:
    explicit JsonObjectBuilder(std::size_t members) : m_object(Json::value_t::object)
    {
        m_object.get_ref<Json::object_t&>().reserve(members);
    }

    // `key` must not be in the object yet.
    template <typename Value>
    JsonObjectBuilder& add(std::string_view key, Value&& value)
    {
        m_object.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(
            std::string(key), Json(std::forward<Value>(value)));
        return *this;
    }

    Json take() { return std::move(m_object); }

private:
    Json m_object;
};

// An empty array with room for `elements` values.
inline Json json_array_with_capacity(std::size_t elements)
{
    Json array = Json::array();
    array.get_ref<Json::array_t&>().reserve(elements);
    return array;
}

// Strict reading of one JSON object's members. Every getter fails with a
// short description naming the field ("missing field `url`", "field `width`:
// expected an unsigned 32-bit integer"); callers add their own context.
// Unknown members are ignored. "Optional" getters accept an absent member
// and null as "no value".
class JsonReader {
public:
    explicit JsonReader(const Json& object) : m_object(object) {}

    Result<std::string> text(std::string_view field) const;
    Result<std::optional<std::string>> optional_text(std::string_view field) const;
    Result<bool> boolean(std::string_view field) const;
    Result<std::optional<bool>> optional_boolean(std::string_view field) const;
    Result<std::uint32_t> u32(std::string_view field) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view field) const;
    Result<std::uint64_t> u64(std::string_view field) const;
    Result<std::optional<std::uint64_t>> optional_u64(std::string_view field) const;
    Result<std::int64_t> i64(std::string_view field) const;
    Result<std::vector<std::string>> text_array(std::string_view field) const;
    Result<std::optional<std::vector<std::string>>> optional_text_array(std::string_view field) const;
    // The member itself, which must be present and be an object.
    Result<const Json*> object(std::string_view field) const;
    Result<const Json*> array(std::string_view field) const;

private:
    const Json* find(std::string_view field) const;
    const Json& m_object;
};

// Conversions of a single JSON value, with the same rules as the reader.
Result<std::uint32_t> json_to_u32(const Json& value);
Result<std::uint64_t> json_to_u64(const Json& value);
Result<std::int64_t> json_to_i64(const Json& value);

// The compact JSON text of `value`, exactly as
// value.dump(-1, ' ', false, Json::error_handler_t::replace) writes it
// (bytes that are not UTF-8 become U+FFFD), appended to `out`. Answers
// carry whole media lists; this writes their plain texts in one piece
// instead of character by character.
void append_json_text(std::string& out, const Json& value);
std::string json_text(const Json& value);

// Single values written exactly as append_json_text writes them, for text
// put together without a tree.
void append_json_string(std::string& out, std::string_view text);
void append_json_number(std::string& out, std::int64_t number);
void append_json_number(std::string& out, std::uint64_t number);

// Parses a whole text as exactly one JSON value (trailing content fails).
Result<Json> parse_json(std::string_view text);

} // namespace orbisle
