#include "wp/answer_json.hpp"

#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orbisle {

namespace {

class Builder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(nullptr) != nullptr; }
    bool boolean(bool value) { return add(value) != nullptr; }
    bool number_integer(number_integer_t value) { return add(value) != nullptr; }
    bool number_unsigned(number_unsigned_t value) { return add(value) != nullptr; }
    bool number_float(number_float_t value, const string_t&) { return add(value) != nullptr; }
    bool string(string_t& value) { return add(std::move(value)) != nullptr; }
    bool binary(binary_t& value) { return add(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t)
    {
        if (too_deep())
            return false;
        Json* object = add(Json::object());
        m_open.push_back(Frame{object, {}, {}, {}});
        return true;
    }
    bool key(string_t& name)
    {
        m_open.back().key = std::move(name);
        return true;
    }
    bool end_object()
    {
        // The members move into the object in one piece: the ordered map's
        // pairs have const names, so letting it grow member by member would
        // copy every member, with everything inside it, on each growth.
        Frame& frame = m_open.back();
        auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
            frame.value->get_ref<Json::object_t&>());
        members.reserve(frame.members.size());
        for (auto& [name, value] : frame.members)
            members.emplace_back(std::move(name), std::move(value));
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (too_deep())
            return false;
        Json* array = add(Json::array());
        m_open.push_back(Frame{array, {}, {}, {}});
        return true;
    }
    bool end_array()
    {
        m_open.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    Json take() { return std::move(m_root); }
    const std::string& error() const { return m_error; }

private:
    struct Frame {
        Json* value;
        std::string key; // the member being read, in an object
        // An object's members until it ends, in order.
        std::vector<std::pair<std::string, Json>> members;
        // Member name -> place, once an object has too many members to
        // search them one by one.
        std::unordered_map<std::string, std::size_t> index;
    };

    static constexpr std::size_t searched_members = 16;

    // Each open container costs a frame here and a node in the value, so an
    // answer of nothing but "[" would cost gigabytes before it failed.
    bool too_deep()
    {
        if (m_open.size() < max_answer_json_depth)
            return false;
        m_error = "JSON nested deeper than " + std::to_string(max_answer_json_depth) + " levels";
        return true;
    }

    std::optional<std::size_t> place_of(Frame& frame, const std::string& name)
    {
        if (frame.members.size() <= searched_members) {
            for (std::size_t i = 0; i < frame.members.size(); ++i)
                if (frame.members[i].first == name)
                    return i;
            return std::nullopt;
        }
        if (frame.index.empty())
            for (std::size_t i = 0; i < frame.members.size(); ++i)
                frame.index.emplace(frame.members[i].first, i);
        auto found = frame.index.find(name);
        return found == frame.index.end() ? std::nullopt : std::optional(found->second);
    }

    // Places a value in the innermost open container (or as the root). Only
    // the innermost container grows, so pointers to the open ones stay valid.
    template <typename Value>
    Json* add(Value&& value)
    {
        if (m_open.empty()) {
            m_root = Json(std::forward<Value>(value));
            return &m_root;
        }
        Frame& frame = m_open.back();
        if (frame.value->is_array()) {
            auto& array = frame.value->get_ref<Json::array_t&>();
            array.emplace_back(std::forward<Value>(value));
            return &array.back();
        }
        if (auto place = place_of(frame, frame.key)) {
            frame.members[*place].second = Json(std::forward<Value>(value));
            return &frame.members[*place].second;
        }
        frame.members.emplace_back(std::move(frame.key), Json(std::forward<Value>(value)));
        if (!frame.index.empty())
            frame.index.emplace(frame.members.back().first, frame.members.size() - 1);
        return &frame.members.back().second;
    }

    Json m_root;
    // A deque: opening a container must not move the open ones, whose
    // members the pointers above point into.
    std::deque<Frame> m_open;
    std::string m_error;
};

} // namespace

Result<Json> parse_json_linear(std::string_view text)
{
    Builder builder;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
    if (!parsed)
        return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return builder.take();
}

} // namespace orbisle
