// orbisle-host: the command interface over standard input and output, for
// scripts and tests. One JSON request per input line:
//   {"id": <any>, "command": "<name>", "args": {...}}
// and one answer line per request, in completion order:
//   {"id": <same>, "ok": <result>}  or
//   {"id": <same>, "error": "<text>"[, "errorKind": "<marker>"]}
// Standard output carries answers only; diagnostics go to standard error.

#include "app/app_state.hpp"
#include "app/cli_options.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/instance_lock.hpp"
#include "app/memory.hpp"
#include "core/json.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

using namespace orbisle;

namespace {

class AnswerWriter {
public:
    void write(const Json& id, Result<CommandAnswer> result)
    {
        // The answer's text goes straight into its line: a whole list is
        // written once, from its records, and never copied.
        std::string line = "{\"id\":";
        append_json_text(line, id);
        line += ',';
        append_answer_members(line, std::move(result));
        line += "}\n";
        {
            std::lock_guard lock(m_mutex);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
        if (line.size() >= large_answer_bytes)
            std::string().swap(line);
        m_release.after_answer();
    }

private:
    std::mutex m_mutex;
    MemoryRelease m_release;
};

bool blank(const std::string& line)
{
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

int main(int argc, char** argv)
{
    if (auto status = handle_command_line(Program::host, argc, argv))
        return *status;
    tune_allocator();
    // Held until the end: no second program works on this data folder.
    auto instance = lock_application_data_dir();
    if (!instance) {
        std::cerr << instance.error().message << '\n';
        return 1;
    }
    auto state = start_app_state();
    if (!state) {
        std::cerr << state.error().message << '\n';
        return 1;
    }

    AnswerWriter writer;
    {
        Dispatcher dispatcher(**state, default_commands());
        std::string line;
        while (std::getline(std::cin, line)) {
            if (blank(line))
                continue;
            auto request = parse_json(line);
            if (!request) {
                writer.write(nullptr, fail("Invalid request: " + request.error().message));
                continue;
            }
            if (!request->is_object()) {
                writer.write(nullptr, fail("Invalid request: expected a JSON object"));
                continue;
            }
            Json id = request->contains("id") ? request->at("id") : Json();
            auto command = request->find("command");
            if (command == request->end() || !command->is_string()) {
                writer.write(id, fail("Invalid request: missing string field `command`"));
                continue;
            }
            auto args = request->find("args");
            dispatcher.dispatch_answer(command->get<std::string>(), args == request->end() ? Json() : *args,
                                       [&writer, id](Result<CommandAnswer> result) {
                                           writer.write(id, std::move(result));
                                       });
        }
        dispatcher.wait_idle();
    }
    return 0;
}
