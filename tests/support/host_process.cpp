/*
 * Starts the host with three pipes and exchanges one JSON line per request and answer. A request
 * is written whole, then read_line waits for a newline while fill drains both outputs into memory,
 * so a host that writes much to its error output does not block. Descriptors and the process id go
 * back to -1 once closed or reaped, and the other methods rely on that. Calls belong on one
 * thread, as the buffers and the request counter have no lock.
 */
#include "support/host_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace orbisle::testing {

std::filesystem::path host_executable()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orbisle-host";
}

namespace {

void make_pipe(int fds[2])
{
    // Close-on-exec keeps the parent's pipe ends out of the host. If the host inherited the write
    // end of its own input, closing m_in would never give it an end of input. The copies made with
    // dup2 for descriptors 0 to 2 do not carry the flag.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
}

} // namespace

HostProcess::HostProcess(const std::map<std::string, std::optional<std::string>>& environment)
{
    // A host that exits early must not kill the caller with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> env;
    // Drops each inherited variable that the map names, whether it has a new value or not. The
    // loop after this adds back only those with a value, so nullopt means removed.
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!environment.contains(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (value)
            env.push_back(name + "=" + *value);
    // These pointers lead into the strings of env, so env must not change from here until the
    // spawn.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = host_executable().string();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data());
    // The child has its own copies by now. The parent closes its copies of the child's ends, or it
    // would never see the end of either output after the host exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_in = in[1];
    m_out_fd = out[0];
    m_err_fd = err[0];
    if (rc != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + path);
    }
}

HostProcess::~HostProcess()
{
    // finish() sets m_pid to -1 after reaping, so this cannot signal an unrelated process that got
    // the same id. The waitpid after the kill keeps a zombie from staying behind.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out_fd, m_err_fd})
        if (fd >= 0)
            ::close(fd);
}

Json HostProcess::request(const std::string& command, const Json& args, int timeout_ms)
{
    const Json request = {{"id", ++m_id}, {"command", command}, {"args", args}};
    write(request.dump() + "\n");
    const auto line = read_line(timeout_ms);
    if (!line)
        throw std::runtime_error("no answer to " + command + "; stderr: " + m_err);
    auto answer = parse_json(*line);
    // Ids count up from 1, so a late answer to an earlier request that timed out is rejected here
    // and not taken for this one.
    if (!answer || !answer->is_object() || answer->value("id", Json()) != Json(m_id))
        throw std::runtime_error("unexpected answer to " + command + ": " + line->substr(0, 300));
    return std::move(*answer);
}

Json HostProcess::ok(const std::string& command, const Json& args, int timeout_ms)
{
    Json answer = request(command, args, timeout_ms);
    if (!answer.contains("ok"))
        throw std::runtime_error(command + " failed: " + answer.value("error", answer.dump()));
    return std::move(answer["ok"]);
}

std::string HostProcess::error(const std::string& command, const Json& args, int timeout_ms)
{
    const Json answer = request(command, args, timeout_ms);
    if (!answer.contains("error"))
        throw std::runtime_error(command + " unexpectedly succeeded: " + answer.dump());
    return answer.at("error").get<std::string>();
}

void HostProcess::write(const std::string& text)
{
    std::size_t done = 0;
    // A pipe may take only part of a long request, so the loop goes on from where the last write
    // stopped. A host that has gone shows up as an error here, because SIGPIPE is ignored.
    while (done < text.size()) {
        ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write to the host");
        done += static_cast<std::size_t>(n);
    }
}

void HostProcess::close_input()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

// Reads what is available on either output; false on time-out or when both
// outputs have ended.
bool HostProcess::fill(int timeout_ms)
{
    // poll skips negative descriptors, so an output that has ended can keep its place in the
    // array.
    pollfd fds[2] = {{m_out_fd, POLLIN, 0}, {m_err_fd, POLLIN, 0}};
    int open = (m_out_fd >= 0) + (m_err_fd >= 0);
    if (open == 0)
        return false;
    int ready = poll(fds, 2, timeout_ms);
    // An interrupted wait counts as progress: the caller loops and works out the time left anew.
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    for (auto& p : fds) {
        // A hang-up also leads to a read, since the pipe may still hold data; only a read of 0
        // bytes marks its end.
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // Large answers (a big site's media list) come in big reads.
        char buffer[65536];
        ssize_t n = ::read(p.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        auto& target = p.fd == m_out_fd ? m_out : m_err;
        if (n > 0) {
            target.append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(p.fd);
            (p.fd == m_out_fd ? m_out_fd : m_err_fd) = -1;
        }
    }
    return true;
}

std::optional<std::string> HostProcess::read_line(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Only the bytes added since the last look can hold the newline.
        auto newline = m_out.find('\n', m_searched);
        if (newline != std::string::npos) {
            std::string line = m_out.substr(0, newline);
            m_out.erase(0, newline + 1);
            // The erase moved the remaining bytes to the front, and they may already hold another
            // newline.
            m_searched = 0;
            return line;
        }
        m_searched = m_out.size();
        int wait = no_timeout;
        if (timeout_ms >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            wait = static_cast<int>(left.count());
        }
        // A true result may mean that only error output arrived, so the loop looks again. On
        // false, an unfinished line stays in m_out.
        if (!fill(wait))
            return std::nullopt;
    }
}

int HostProcess::finish()
{
    close_input();
    // Both outputs are drained before waitpid, because a host blocked on a full pipe would never
    // exit. Each wait allows 30 seconds of silence.
    while (m_out_fd >= 0 || m_err_fd >= 0)
        if (!fill(30000))
            break;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::pair<double, double> HostProcess::memory() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    double rss = 0, hwm = 0;
    for (std::string line; std::getline(status, line);) {
        // The kernel gives these values in kB: "VmRSS: 20480 kB" makes stod read 20480 and stop at
        // the unit, which gives 20 MiB. A value that is not found stays 0.
        if (line.starts_with("VmRSS:"))
            rss = std::stod(line.substr(6)) / 1024;
        else if (line.starts_with("VmHWM:"))
            hwm = std::stod(line.substr(6)) / 1024;
    }
    return {rss, hwm};
}

} // namespace orbisle::testing
