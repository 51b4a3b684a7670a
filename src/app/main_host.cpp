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
#include "app/instance_lock.hpp"
#include "core/json.hpp"

#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

using namespace orbisle;

namespace {

// Whole media lists are built on several worker threads; each would keep an
// allocator arena of its own, holding on to the memory of the largest list
// it ever built. Few arenas, and large blocks mapped and unmapped directly.
void tune_allocator()
{
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

// Hands the free memory of every arena back to the system.
void release_free_memory()
{
    malloc_trim(0);
}

// Answers from this size up are whole lists; the memory they took is
// handed back to the system once they are written.
constexpr std::size_t large_answer_bytes = 256 * 1024;

class AnswerWriter {
public:
    void write(const Json& id, Result<Json> result)
    {
        // {"id": ..., "ok": ...} written piece by piece: the answer's tree
        // is serialised where it is, never copied into a new one.
        std::string line = "{\"id\":";
        append_json_text(line, id);
        if (result) {
            line += ",\"ok\":";
            append_json_text(line, *result);
        } else {
            line += ",\"error\":";
            append_json_text(line, Json(result.error().message));
        }
        line += "}\n";
        result = Json();
        {
            std::lock_guard lock(m_mutex);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
        if (line.size() >= large_answer_bytes) {
            std::string().swap(line);
            release_free_memory();
        }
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
            dispatcher.dispatch(command->get<std::string>(), args == request->end() ? Json() : *args,
                                [&writer, id](Result<Json> result) { writer.write(id, std::move(result)); });
        }
        dispatcher.wait_idle();
    }
    return 0;
}
