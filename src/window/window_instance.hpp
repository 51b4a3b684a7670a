#pragma once

// One window per data folder, the desktop's way: the first window registers
// an application id on the session bus; a second start finds it there, asks
// that window to come to the front and ends. One implementation per
// platform (window_instance_linux.cpp here).

#include <functional>
#include <memory>
#include <string>

namespace orbisle {

class WindowInstance {
public:
    // Registers `application_id` for this process. Answers nothing when
    // another process holds it: that one was asked to come to the front
    // (this start is then done). Otherwise this process is the one window,
    // and `present` runs on the main loop whenever a later start asks for
    // it. Without a session bus every start is the first.
    static std::unique_ptr<WindowInstance> claim(const std::string& application_id, std::function<void()> present);

    virtual ~WindowInstance() = default;
};

} // namespace orbisle
