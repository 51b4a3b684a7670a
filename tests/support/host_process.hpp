#pragma once

// Runs orbisle-host as a child process with pipes on its three streams, and
// speaks its line protocol.

#include "core/json.hpp"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace orbisle::testing {

// orbisle-host from the build tree (the folder above the running program's).
std::filesystem::path host_executable();

class HostProcess {
public:
    // Waits as long as the host takes.
    static constexpr int no_timeout = -1;

    // `environment` entries override (or, with nullopt, remove) variables of
    // the caller's own environment.
    explicit HostProcess(const std::map<std::string, std::optional<std::string>>& environment);
    // Kills the host if it still runs.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // One request with the next id; the whole answer line parsed
    // ({"id":..,"ok":..} or {"id":..,"error":..}). Throws when no answer
    // comes within `timeout_ms` or it is not the answer to this request.
    Json request(const std::string& command, const Json& args = Json::object(), int timeout_ms = 10000);
    // The answer's "ok" value; throws with the error text on an error answer.
    Json ok(const std::string& command, const Json& args = Json::object(), int timeout_ms = 10000);
    // The answer's error text; throws when the command succeeded.
    std::string error(const std::string& command, const Json& args = Json::object(), int timeout_ms = 10000);

    // The raw protocol.
    void write(const std::string& text);
    void close_input();
    // The next line of standard output without its newline; nullopt at end of
    // output or after `timeout_ms` without a full line.
    std::optional<std::string> read_line(int timeout_ms = 10000);
    // Closes the input, collects the rest of both outputs and returns the exit
    // status (-1 when it did not exit normally).
    int finish();

    pid_t pid() const { return m_pid; }
    // The host's resident and peak resident size in MiB, from /proc.
    std::pair<double, double> memory() const;
    const std::string& rest_of_output() const { return m_out; }
    const std::string& error_output() const { return m_err; }

private:
    bool fill(int timeout_ms);
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out_fd = -1;
    int m_err_fd = -1;
    std::string m_out;
    std::size_t m_searched = 0; // bytes of m_out known to hold no newline
    std::string m_err;
    int m_id = 0;
};

} // namespace orbisle::testing
