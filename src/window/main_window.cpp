// The desktop program: the main window over the backend core.

#include "app/app_state.hpp"
#include "app/cli_options.hpp"
#include "app/instance_lock.hpp"
#include "window/window.hpp"

#include <memory>
#include <optional>

int main(int argc, char** argv)
{
    using namespace orbisle;
    if (auto status = handle_command_line(Program::window, argc, argv))
        return *status;
    // Held until the end: no command host works on this data folder while
    // the window does (a second window never gets this far).
    std::optional<InstanceLock> instance;
    return run_main_window(WindowSettings{}, [&instance]() -> Result<std::unique_ptr<Context>> {
        instance.emplace(TRY(lock_application_data_dir()));
        return start_app_state();
    });
}
