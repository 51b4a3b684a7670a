// The page's argument objects are decoded by each command's `prepare`
// before any body runs. Every input is one JSON value given as arguments to
// every registered command; the verdict is compared with the argument table
// of the command interface: the first argument that is missing, null when
// required, or of the wrong type rejects the call with a text naming it and
// the command, and a call whose arguments all fit is accepted. Bodies are
// never run.

#include "fuzz_check.hpp"

#include "app/commands.hpp"
#include "core/json.hpp"
#include "core/records.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using orbisle::Json;

// Every input is parsed as one JSON value and offered to each command in argument_table that
// registry() can find. fits() works out the expected verdict for each argument, and the harness
// compares the first misfit with what prepare returned. For the three input objects the expected
// verdict comes from the project's own from_json functions, not from rules written here. Table and
// registry are matched in both directions: a registered command without a row aborts, while a row
// without a command is skipped.
enum class Kind { Text, TextArray, OptText, OptU32, OptBool, ConnectInput, MetadataInput, SettingsInput };

struct Arg {
    const char* name;
    Kind kind;
};

// The order of arguments within a row matters, because the first misfit is the one the error must
// name: update_site_settings called with {} has to complain about siteId, not input. A command
// with an empty row, such as list_sites, must accept any JSON value, even a bare number.
const std::map<std::string, std::vector<Arg>>& argument_table()
{
    static const std::map<std::string, std::vector<Arg>> table = {
        {"connect_site", {{"input", Kind::ConnectInput}}},
        {"list_sites", {}},
        {"remove_site", {{"siteId", Kind::Text}}},
        {"refresh_site_icons", {}},
        {"get_site_settings", {{"siteId", Kind::Text}}},
        {"update_site_settings", {{"siteId", Kind::Text}, {"input", Kind::SettingsInput}}},
        {"list_media", {{"siteId", Kind::Text}, {"sinceVersion", Kind::OptText}}},
        {"list_events",
         {{"siteId", Kind::Text},
          {"page", Kind::OptU32},
          {"perPage", Kind::OptU32},
          {"query", Kind::OptText},
          {"source", Kind::OptText},
          {"action", Kind::OptText}}},
        {"refresh_remote_media", {{"siteId", Kind::Text}, {"sinceVersion", Kind::OptText}}},
        {"probe_remote_media", {{"siteId", Kind::Text}}},
        {"scan_local_folder", {{"siteId", Kind::Text}, {"sinceVersion", Kind::OptText}}},
        {"import_files", {{"siteId", Kind::Text}, {"paths", Kind::TextArray}}},
        {"download_media", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"download_pending", {{"siteId", Kind::Text}, {"sinceVersion", Kind::OptText}}},
        {"upload_media", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"upload_pending", {{"siteId", Kind::Text}, {"sinceVersion", Kind::OptText}}},
        {"replace_remote",
         {{"siteId", Kind::Text},
          {"mediaItemId", Kind::Text},
          {"replacementPath", Kind::Text},
          {"allowConversion", Kind::OptBool}}},
        {"update_metadata", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}, {"metadata", Kind::MetadataInput}}},
        {"ignore_media_difference", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"unignore_media_difference", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"delete_remote", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"restore_remote", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"delete_permanently_remote", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
        {"delete_local_copy", {{"siteId", Kind::Text}, {"mediaItemId", Kind::Text}}},
    };
    return table;
}

// A missing key, an explicit null and arguments that are not an object all leave value null. Each
// kind then only decides whether null is acceptable: optional kinds say yes, the others no. Keys
// that are not in the table are never looked at.
bool fits(const Json& args, const Arg& arg)
{
    const Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(arg.name);
        if (it != args.end() && !it->is_null())
            value = &*it;
    }
    switch (arg.kind) {
    case Kind::Text: return value && value->is_string();
    case Kind::TextArray:
        if (!value || !value->is_array())
            return false;
        // An empty array fits; a single element that is not a string rejects the whole argument.
        for (const auto& element : *value)
            if (!element.is_string())
                return false;
        return true;
    case Kind::OptText: return !value || value->is_string();
    case Kind::OptBool: return !value || value->is_boolean();
    case Kind::OptU32:
        if (!value)
            return true;
        // Unsigned values are tested first because is_number_integer is true for them too, and a
        // huge one read as int64 would turn negative. 4294967295 fits and 4294967296 does not.
        if (value->is_number_unsigned())
            return value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
        // Parsed numbers arrive here only when written with a minus sign, so -1 is refused while
        // -0 counts as zero.
        if (value->is_number_integer())
            return value->get<std::int64_t>() >= 0 &&
                   value->get<std::int64_t>() <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
        // Numbers the parser stores as floating point end here, including whole ones such as 1.0
        // or 1e2.
        return false;
    case Kind::ConnectInput:
        return value && value->is_object() && orbisle::connect_site_input_from_json(*value).has_value();
    case Kind::MetadataInput:
        return value && value->is_object() && orbisle::metadata_input_from_json(*value).has_value();
    case Kind::SettingsInput:
        return value && value->is_object() && orbisle::site_settings_input_from_json(*value).has_value();
    }
    return false;
}

const orbisle::CommandRegistry& registry()
{
    // The check runs once, while the static is being initialised on the first lookup. A command
    // added to the program therefore needs a row in argument_table before this target can run.
    static const orbisle::CommandRegistry commands = [] {
        auto r = orbisle::default_commands();
        for (const auto& name : r.names()) {
            if (!argument_table().contains(name)) {
                std::fprintf(stderr, "registered command `%s` is not one of the command interface's\n",
                             name.c_str());
                std::abort();
            }
        }
        return r;
    }();
    return commands;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last argument turns parse exceptions off; text that is not JSON gives a discarded value
    // and is ignored.
    const Json args = Json::parse(data, data + size, nullptr, false);
    if (args.is_discarded())
        return 0;

    for (const auto& [name, table] : argument_table()) {
        const orbisle::Command* command = registry().find(name);
        if (!command)
            continue; // not built yet
        // Built anew for each command because it carries the command's name, which the rejection
        // text must contain.
        const orbisle::CommandArgs decoded(name, args);
        const auto prepared = command->prepare(decoded);

        // The search stops at the first misfit, since later ones must not influence which argument
        // is named.
        const Arg* first_bad = nullptr;
        for (const auto& arg : table) {
            if (!fits(args, arg)) {
                first_bad = &arg;
                break;
            }
        }
        if (!first_bad) {
            FUZZ_CHECK(prepared.has_value(), "arguments that fit the table are accepted");
            // prepare returns a callable; it is tested for being non-empty but not called.
            FUZZ_CHECK(static_cast<bool>(*prepared), "an accepted call has a body");
            continue;
        }
        FUZZ_CHECK(!prepared.has_value(), "arguments that do not fit are rejected before the body");
        const std::string& message = prepared.error().message;
        // The backticks make the match exact. Without them, a message about
        // unignore_media_difference would also pass for ignore_media_difference, which is
        // contained in it.
        const std::string quoted_arg = std::string("`") + first_bad->name + "`";
        const std::string quoted_command = "`" + name + "`";
        if (message.find(quoted_arg) == std::string::npos || message.find(quoted_command) == std::string::npos) {
            // FUZZ_CHECK prints only its fixed text, so the actual message is printed first to
            // make the crash understandable.
            std::fprintf(stderr, "command %s, argument %s: %s\n", name.c_str(), first_bad->name, message.c_str());
            FUZZ_CHECK(false, "the rejection names the first bad argument and the command");
        }
    }
    return 0;
}
