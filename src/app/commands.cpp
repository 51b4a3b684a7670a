/*
 * Decodes command arguments, turns answers into JSON text and keeps the commands by name. The
 * argument readers share one lookup and one set of error builders, so their failures read alike
 * and carry the command's name. An answer holds either a JSON value or a writer that produces the
 * text on demand, and sending it consumes it. The registry is filled by adding commands and then
 * searched by name.
 */
#include "app/commands.hpp"

#include <stdexcept>

namespace orbisle {

namespace {

// Required arguments treat null like a missing member.
const Json* present(const Json& args, std::string_view name)
{
    // Arguments that are no object count as empty: required ones are then reported missing and
    // optional ones come back unset.
    if (!args.is_object())
        return nullptr;
    auto it = args.find(name);
    if (it == args.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::unexpected<Error> invalid(std::string_view command, std::string_view detail)
{
    // Every decoding failure gets its text here. Reading `siteId` from `{}` for `list_media` gives
    // "Invalid arguments for command `list_media`: missing required argument `siteId`".
    return fail("Invalid arguments for command `" + std::string(command) + "`: " + std::string(detail));
}

std::unexpected<Error> missing(std::string_view command, std::string_view name)
{
    return invalid(command, "missing required argument `" + std::string(name) + "`");
}

std::unexpected<Error> wrong_type(std::string_view command, std::string_view name, std::string_view expected)
{
    return invalid(command, "argument `" + std::string(name) + "` must be " + std::string(expected));
}

// The input records: present, an object, and every field of the record valid.
template <typename T>
Result<T> record(std::string_view command, const Json& args, std::string_view name,
                 Result<T> (*decode)(const Json&))
{
    const Json* value = present(args, name);
    if (!value)
        return missing(command, name);
    if (!value->is_object())
        return wrong_type(command, name, "an object");
    auto decoded = decode(*value);
    // The decoder knows only the record, so its message is wrapped with the argument and command
    // it belongs to.
    if (!decoded)
        return invalid(command, "argument `" + std::string(name) + "`: " + decoded.error().message);
    return decoded;
}

} // namespace

void CommandAnswer::write_to(std::string& out) &&
{
    if (auto* value = std::get_if<Json>(&m_answer)) {
        append_json_text(out, *value);
        *value = Json();
        return;
    }
    // The writer is moved out first, because assigning to `m_answer` destroys what it holds. The
    // records captured in the writer are then released when this function returns.
    auto writer = std::move(std::get<Writer>(m_answer));
    m_answer = Json();
    writer(out);
}

Json CommandAnswer::value() &&
{
    if (auto* value = std::get_if<Json>(&m_answer))
        return std::move(*value);
    // A writer has no JSON tree to hand over, so its text is written and parsed back. That costs a
    // full parse, which `write_to` avoids.
    std::string text;
    std::move(*this).write_to(text);
    return Json::parse(text);
}

void append_answer_members(std::string& out, Result<CommandAnswer> answer)
{
    // Appends members without the surrounding braces, so the caller can put others, such as an id,
    // into the same object.
    if (answer) {
        out += "\"ok\":";
        std::move(*answer).write_to(out);
        return;
    }
    out += "\"error\":";
    append_json_string(out, answer.error().message);
    if (const auto kind = error_kind_text(answer.error().kind); !kind.empty()) {
        out += ",\"errorKind\":";
        append_json_string(out, kind);
    }
}

// The command name is copied, but `m_args` is a reference, so the JSON value must outlive this
// object.
CommandArgs::CommandArgs(std::string_view command, const Json& args) : m_command(command), m_args(args) {}

Result<std::string> CommandArgs::text(std::string_view name) const
{
    const Json* value = present(m_args, name);
    if (!value)
        return missing(m_command, name);
    if (!value->is_string())
        return wrong_type(m_command, name, "a string");
    return value->get<std::string>();
}

Result<std::vector<std::string>> CommandArgs::text_array(std::string_view name) const
{
    const Json* value = present(m_args, name);
    if (!value)
        return missing(m_command, name);
    if (!value->is_array())
        return wrong_type(m_command, name, "an array of strings");
    std::vector<std::string> out;
    out.reserve(value->size());
    // One element of another type rejects the whole array, while an empty array is accepted.
    for (const auto& element : *value) {
        if (!element.is_string())
            return wrong_type(m_command, name, "an array of strings");
        out.push_back(element.get<std::string>());
    }
    return out;
}

Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view name) const
{
    const Json* value = present(m_args, name);
    // Absent and null both succeed with an empty optional. A value of the wrong type is still an
    // error, so a caller's mistake is not taken for an omitted argument.
    if (!value)
        return std::optional<std::string>{};
    if (!value->is_string())
        return wrong_type(m_command, name, "a string or null");
    return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view name) const
{
    const Json* value = present(m_args, name);
    if (!value)
        return std::optional<std::uint32_t>{};
    auto number = json_to_u32(*value);
    // A value that is present but does not convert is refused rather than treated as absent.
    if (!number)
        return wrong_type(m_command, name, "an unsigned 32-bit integer or null");
    return std::optional<std::uint32_t>{*number};
}

Result<std::optional<bool>> CommandArgs::optional_boolean(std::string_view name) const
{
    const Json* value = present(m_args, name);
    if (!value)
        return std::optional<bool>{};
    if (!value->is_boolean())
        return wrong_type(m_command, name, "a boolean or null");
    return std::optional<bool>{value->get<bool>()};
}

Result<ConnectSiteInput> CommandArgs::connect_site_input(std::string_view name) const
{
    return record(m_command, m_args, name, &connect_site_input_from_json);
}

Result<MetadataInput> CommandArgs::metadata_input(std::string_view name) const
{
    return record(m_command, m_args, name, &metadata_input_from_json);
}

Result<SiteSettingsInput> CommandArgs::site_settings_input(std::string_view name) const
{
    return record(m_command, m_args, name, &site_settings_input_from_json);
}

void CommandRegistry::add(Command command)
{
    // Two modules claiming one name is a wiring bug, not a runtime condition.
    auto name = command.name;
    // The name was copied beforehand because moving `command` takes its own name along, and both
    // the key and the message need it. On a duplicate, the first registration stays in the map.
    if (!m_commands.emplace(name, std::move(command)).second)
        throw std::logic_error("command registered twice: " + name);
}

const Command* CommandRegistry::find(std::string_view name) const
{
    // The map's `std::less<>` lets a view be looked up without building a string. The returned
    // pointer stays valid when more commands are added, as map entries do not move.
    auto it = m_commands.find(name);
    return it == m_commands.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const
{
    std::vector<std::string> out;
    out.reserve(m_commands.size());
    // The map is ordered by key, so the names come out sorted, not in the order of registration.
    for (const auto& [name, command] : m_commands)
        out.push_back(name);
    return out;
}

} // namespace orbisle
