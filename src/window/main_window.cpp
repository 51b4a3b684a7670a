// The desktop program: the main window over the backend core.

#include "app/app_state.hpp"
#include "window/window.hpp"

int main()
{
    return orbisle::run_main_window(orbisle::WindowSettings{}, orbisle::start_app_state);
}
