#pragma once

// The command line both programs share: --help and --version, and a clear
// refusal of anything else, so a typo never starts the program unnoticed.

#include <optional>
#include <ostream>

namespace orbisle {

enum class Program { window, host };

// The version the build was configured with (the CMake project version).
const char* program_version();

// Returns the exit status when the process should end now (after --help,
// --version or a bad argument), or nothing when the program should run.
// Help and version go to `out`; complaints go to `err`.
std::optional<int> handle_command_line(Program program, int argc, const char* const* argv, std::ostream& out,
                                       std::ostream& err);

// The same on standard output and standard error.
std::optional<int> handle_command_line(Program program, int argc, const char* const* argv);

} // namespace orbisle
