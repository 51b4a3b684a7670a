#pragma once

// The command interface: named commands with JSON arguments and results.
// Each command first decodes its arguments (on the caller's thread), which
// either rejects the call with a text naming the argument and the command,
// or yields the body bound to the decoded values; the dispatcher then runs
// the body on the command's lane.

#include "core/error.hpp"
#include "core/json.hpp"
#include "core/records.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbisle {

struct Context;

// Serial: one after another, never overlapping each other.
// Pool: on the multi-threaded task pool, may overlap anything.
enum class Lane { Serial, Pool };

// Reads the top-level arguments of one call with exact type checks.
// Failures name the argument and the command.
class CommandArgs {
public:
    CommandArgs(std::string_view command, const Json& args);

    Result<std::string> text(std::string_view name) const;
    Result<std::vector<std::string>> text_array(std::string_view name) const;
    Result<std::optional<std::string>> optional_text(std::string_view name) const;
    Result<std::optional<std::uint32_t>> optional_u32(std::string_view name) const;
    Result<std::optional<bool>> optional_boolean(std::string_view name) const;
    Result<ConnectSiteInput> connect_site_input(std::string_view name) const;
    Result<MetadataInput> metadata_input(std::string_view name) const;
    Result<SiteSettingsInput> site_settings_input(std::string_view name) const;

private:
    std::string m_command;
    const Json& m_args;
};

using CommandBody = std::function<Result<Json>(Context&)>;

struct Command {
    std::string name;
    Lane lane;
    std::function<Result<CommandBody>(const CommandArgs&)> prepare;
    // A command that changes the files or rows of the site named by its
    // `siteId` holds that site while it runs: another such command of the
    // same site waits for it (without taking a thread of its lane), so a
    // pulse and a click never upload the same file twice. Reads never wait.
    bool changes_site = false;
};

class CommandRegistry {
public:
    void add(Command command);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

// Every command of the interface (app/command_table.cpp).
CommandRegistry default_commands();

} // namespace orbisle
