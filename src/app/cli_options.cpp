/*
 * Answers the shared command-line options and tells the caller whether to go on. An exit status
 * means the process should end, an empty optional means it should run, which happens only without
 * arguments. The program value picks the help text and the name put in front of messages, and the
 * streams are passed in, so output can be captured.
 */
#include "app/cli_options.hpp"

#include <iostream>
#include <string_view>

#ifndef ORBISLE_VERSION
#error "ORBISLE_VERSION must be defined by the build"
#endif

namespace orbisle {

namespace {

// The text starts right after the parenthesis and ends with a line break, so it prints without a
// blank first line and needs no newline added.
constexpr std::string_view window_help = R"(Usage: orbisle [OPTION]
Open the Orbisle Companion window, which keeps local folders in step with
the media libraries of WordPress sites running the Orbisle plugin.

  -h, --help     show this help and exit
      --version  show the version and exit

Data lives in $XDG_DATA_HOME/app.orbisle.companion (by default
~/.local/share/app.orbisle.companion); application passwords are kept by the
Secret Service (for example gnome-keyring).
)";

constexpr std::string_view host_help = R"(Usage: orbisle-host [OPTION]
Run the Orbisle Companion commands without a window: one JSON request per
line on standard input, {"id": ..., "command": "<name>", "args": {...}}, and
one JSON answer per request on standard output, {"id": ..., "ok": ...} or
{"id": ..., "error": "<text>"}, in completion order. Exits when standard
input ends and every request has been answered.

  -h, --help     show this help and exit
      --version  show the version and exit

The data is the window's: $XDG_DATA_HOME/app.orbisle.companion (by default
~/.local/share/app.orbisle.companion).
)";

std::string_view name_of(Program program)
{
    return program == Program::window ? "orbisle" : "orbisle-host";
}

} // namespace

const char* program_version()
{
    return ORBISLE_VERSION;
}

std::optional<int> handle_command_line(Program program, int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err)
{
    const std::string_view name = name_of(program);
    // Every path through the body returns, so only the first argument counts: `--version --bogus`
    // prints the version and gives 0.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            out << (program == Program::window ? window_help : host_help);
            // Flushing before the test brings out a write error still hidden by buffering, which
            // then turns the status into 1.
            out.flush();
            return out ? 0 : 1;
        }
        if (arg == "--version") {
            out << name << " (Orbisle Companion) " << program_version() << '\n';
            out.flush();
            return out ? 0 : 1;
        }
        if (arg.starts_with('-'))
            err << name << ": unrecognized option '" << arg << "'\n";
        else
            err << name << ": unexpected argument '" << arg << "'\n";
        err << "Try '" << name << " --help' for more information.\n";
        // Differs from the 1 of a failed write, so a caller can tell bad usage apart.
        return 2;
    }
    return std::nullopt;
}

std::optional<int> handle_command_line(Program program, int argc, const char* const* argv)
{
    return handle_command_line(program, argc, argv, std::cout, std::cerr);
}

} // namespace orbisle
