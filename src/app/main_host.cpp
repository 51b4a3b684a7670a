// orbisle-host: the command interface over standard input and output, for
// scripts and tests. One JSON request per input line:
//   {"id": <any>, "command": "<name>", "args": {...}}
// and one answer line per request, in completion order:
//   {"id": <same>, "ok": <result>}  or  {"id": <same>, "error": "<text>"}
// Standard output carries answers only; diagnostics go to standard error.

#include "app/app_state.hpp"
#include "app/cli_options.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "core/json.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

using namespace orbisle;

namespace {

class AnswerWriter {
public:
    void write(const Json& id, const Result<Json>& result)
    {
        Json answer = Json::object();
        answer["id"] = id;
        if (result)
            answer["ok"] = *result;
        else
            answer["error"] = result.error().message;
        // File names and texts from disk may not be valid UTF-8; never let
        // that cost a request its answer.
        std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
        line.push_back('\n');
        std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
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
            dispatcher.dispatch(command->get<std::string>(), args == request->end() ? Json() : *args,
                                [&writer, id](Result<Json> result) { writer.write(id, result); });
        }
        dispatcher.wait_idle();
    }
    return 0;
}
