#pragma once

// Runs orbisle-host as a child process with pipes on its three streams.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace orbisle::testing {

class HostProcess {
public:
    // `environment` entries override (or, with nullopt, remove) variables of
    // the test's own environment.
    explicit HostProcess(const std::map<std::string, std::optional<std::string>>& environment);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    void write(const std::string& text);
    void close_input();
    // The next line of standard output without its newline; nullopt at end of
    // output or after `timeout_ms` without a full line.
    std::optional<std::string> read_line(int timeout_ms = 10000);
    // Closes the input, collects the rest of both outputs and returns the exit
    // status (-1 when it did not exit normally).
    int finish();

    const std::string& rest_of_output() const { return m_out; }
    const std::string& error_output() const { return m_err; }

private:
    bool fill(int timeout_ms);
    int m_pid = -1;
    int m_in = -1;
    int m_out_fd = -1;
    int m_err_fd = -1;
    std::string m_out;
    std::string m_err;
};

// orbisle-host from the build tree (the folder above the test executable).
inline std::filesystem::path host_executable()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orbisle-host";
}

namespace host_detail {

inline void make_pipe(int fds[2])
{
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
}

} // namespace host_detail

inline HostProcess::HostProcess(const std::map<std::string, std::optional<std::string>>& environment)
{
    // A host that exits early must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!environment.contains(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (value)
            env.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    host_detail::make_pipe(in);
    host_detail::make_pipe(out);
    host_detail::make_pipe(err);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string path = host_executable().string();
    char* argv[] = {path.data(), nullptr};
    int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_in = in[1];
    m_out_fd = out[0];
    m_err_fd = err[0];
    if (rc != 0)
        throw std::runtime_error("cannot start " + path);
}

inline HostProcess::~HostProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out_fd, m_err_fd})
        if (fd >= 0)
            ::close(fd);
}

inline void HostProcess::write(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(m_in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("cannot write to the host");
        done += static_cast<std::size_t>(n);
    }
}

inline void HostProcess::close_input()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

// Reads what is available on either output; false on time-out or when both
// outputs have ended.
inline bool HostProcess::fill(int timeout_ms)
{
    pollfd fds[2] = {{m_out_fd, POLLIN, 0}, {m_err_fd, POLLIN, 0}};
    int open = (m_out_fd >= 0) + (m_err_fd >= 0);
    if (open == 0)
        return false;
    if (poll(fds, 2, timeout_ms) <= 0)
        return false;
    for (auto& p : fds) {
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        ssize_t n = ::read(p.fd, buffer, sizeof buffer);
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

inline std::optional<std::string> HostProcess::read_line(int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto newline = m_out.find('\n');
        if (newline != std::string::npos) {
            std::string line = m_out.substr(0, newline);
            m_out.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(static_cast<int>(left.count())))
            return std::nullopt;
    }
}

inline int HostProcess::finish()
{
    close_input();
    while (m_out_fd >= 0 || m_err_fd >= 0)
        if (!fill(30000))
            break;
    int status = 0;
    if (waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace orbisle::testing
