#pragma once

// Files a test makes unreadable. Root reads and searches any file whatever
// its mode, so while a `ModeBoundAccess` lives, the calling thread (and the
// threads it starts) give up that power and the modes count; for any other
// user they count anyway.
//
//   ModeBoundAccess access;
//   Unreadable locked(root / "sub");   // mode 000 until it goes
//   ... the code under test meets "Permission denied" ...

#include <filesystem>

namespace orbisle::testing {

class ModeBoundAccess {
public:
    ModeBoundAccess();
    ~ModeBoundAccess();
    ModeBoundAccess(const ModeBoundAccess&) = delete;
    ModeBoundAccess& operator=(const ModeBoundAccess&) = delete;

private:
    bool m_dropped = false;
};

// Sets the mode of `path` to 000 and gives it its old mode back at the end.
class Unreadable {
public:
    explicit Unreadable(std::filesystem::path path);
    ~Unreadable();
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

private:
    std::filesystem::path m_path;
    std::filesystem::perms m_old;
};

} // namespace orbisle::testing
