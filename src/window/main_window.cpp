// The desktop program: the main window over the backend core.

#include "app/app_state.hpp"
#include "app/cli_options.hpp"
#include "window/window.hpp"

int main(int argc, char** argv)
{
    if (auto status = orbisle::handle_command_line(orbisle::Program::window, argc, argv))
        return *status;
    return orbisle::run_main_window(orbisle::WindowSettings{}, orbisle::start_app_state);
}
