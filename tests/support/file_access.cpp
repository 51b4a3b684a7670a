/*
 * Makes file modes count even for root, and locks single paths for the length of a scope. One
 * guard clears the calling thread's two file access capabilities, the other sets a path's mode to
 * 000; both undo their change in the destructor.
 */
#include "support/file_access.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace orbisle::testing {

namespace {

// The calling thread's capability sets (capget/capset have no wrapper in
// the C library here).
struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

Capabilities current_capabilities()
{
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) != 0)
        throw std::runtime_error("capget failed");
    return caps;
}

void set_capabilities(Capabilities& caps)
{
    if (::syscall(SYS_capset, &caps.header, caps.data) != 0)
        throw std::runtime_error("capset failed");
}

constexpr unsigned access_overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

} // namespace

ModeBoundAccess::ModeBoundAccess()
{
    Capabilities caps = current_capabilities();
    if ((caps.data[0].effective & access_overrides) == 0)
        return;
    // Only the effective set shrinks. The permitted set keeps the bits, which is what lets the
    // destructor raise them again.
    caps.data[0].effective &= ~access_overrides;
    set_capabilities(caps);
    m_dropped = true;
}

ModeBoundAccess::~ModeBoundAccess()
{
    if (!m_dropped)
        return;
    Capabilities caps = current_capabilities();
    caps.data[0].effective |= access_overrides & caps.data[0].permitted;
    set_capabilities(caps);
}

Unreadable::Unreadable(std::filesystem::path path)
    : m_path(std::move(path)), m_old(std::filesystem::status(m_path).permissions())
{
    std::filesystem::permissions(m_path, std::filesystem::perms::none);
}

Unreadable::~Unreadable()
{
    // A destructor must not throw, for example when the test has already removed the path.
    std::error_code ignored;
    std::filesystem::permissions(m_path, m_old, ignored);
}

} // namespace orbisle::testing
