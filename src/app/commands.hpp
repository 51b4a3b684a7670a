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
#include <variant>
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

// What a command body answers: a JSON value, or records whose JSON text is
// written only when the answer goes out. Whole media lists take the second
// way: straight from their records into the answer's text, without a tree
// of JSON values between that would take longer to build than the text.
class CommandAnswer {
public:
    // A body's value (null for a body that returns nothing).
    CommandAnswer(Json value) : m_answer(std::move(value)) {}

    // Records written with `append_json(out, records)` when the answer is sent.
    template <typename Records>
    static CommandAnswer written(Records records)
    {
        return CommandAnswer(Writer([records = std::move(records)](std::string& out) { append_json(out, records); }));
    }

    // Appends the answer's compact JSON text to `out` (file names that are
    // not UTF-8 get U+FFFD), and lets go of what it held.
    void write_to(std::string& out) &&;
    // The answer as a JSON value, for callers inside the process.
    Json value() &&;

private:
    using Writer = std::move_only_function<void(std::string&)>;
    explicit CommandAnswer(Writer writer) : m_answer(std::move(writer)) {}

    std::variant<Json, Writer> m_answer;
};

using CommandBody = std::function<Result<CommandAnswer>(Context&)>;

// The members of an answer as the program's boundaries send it, appended to
// `out`: "ok":<result>, or "error":"<text>" followed, for a failure with a
// marker, by "errorKind":"<marker>". The answer is used up.
void append_answer_members(std::string& out, Result<CommandAnswer> answer);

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
