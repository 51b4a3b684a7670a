#pragma once

// The program's main window: a web view showing the embedded page, the
// command bridge from the page to the dispatcher, and the desktop services
// the page uses (pickers, opening paths and URLs, file drops, local files by
// URL). One implementation per platform: window_linux.cpp here; a WebView2
// shell for Windows would be a sibling file with the same entry point.

#include "app/app_state.hpp"

#include <functional>
#include <memory>
#include <string_view>

namespace orbisle {

struct WindowSettings {
    std::string_view label = "main";
    std::string_view title = "Orbisle";
    int width = 1280;
    int height = 820;
    int min_width = 1060;
    int min_height = 700;
};

using StartupStep = std::function<Result<std::unique_ptr<Context>>()>;

// Creates the window and starts loading the page, then runs `startup`; then
// serves the page until the window is closed. Returns the process exit
// status. A failed start-up writes its text to standard error, closes the
// window and returns non-zero.
int run_main_window(const WindowSettings& settings, StartupStep startup);

} // namespace orbisle
