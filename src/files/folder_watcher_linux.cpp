#include "files/folder_watcher_linux.hpp"
#include "files/folder_watcher_platform.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace orbisle::folder_watch {

bool watch_sees_every_change(std::uint32_t file_system_type, unsigned device_major)
{
    switch (file_system_type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case 0x01161970: // GFS2
    case 0x0BD00BD0: // Lustre
    case 0x47504653: // GPFS
    case 0x786F4256: // VirtualBox shared folders
        return false;
    case FUSE_SUPER_MAGIC:
        return device_major != 0;
    default:
        return true;
    }
}

namespace {

// What a folder's watch reports. Files are not watched one by one: a
// folder's watch reports the changes of the files in it.
constexpr std::uint32_t folder_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
                                        | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK
                                        | IN_ONLYDIR;
// Room for about a thousand events of long names per read.
constexpr std::size_t read_buffer_size = 64 * 1024;

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool hidden(std::string_view name)
{
    return !name.empty() && name.front() == '.';
}

std::string join(const std::string& folder, std::string_view name)
{
    if (folder.empty())
        return std::string(name);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '/').append(name);
    return path;
}

bool below(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

} // namespace

struct SystemWatch::State {
    fs::path root;
    Descriptor inotify;
    dev_t root_device = 0;
    ino_t root_inode = 0;
    // Relative paths are the native ones below the root, "" for the root.
    std::unordered_map<int, std::string> folder_of;
    // Ordered, so that a folder's subtree is one range.
    std::map<std::string, int> watch_at;

    fs::path absolute(const std::string& folder) const { return folder.empty() ? root : root / folder; }

    // Watches `top` and every folder below it that is not watched yet. A
    // folder is watched before it is listed, so whatever lands in it while
    // it is listed raises an event. Returns why the tree cannot be watched.
    std::optional<FullWalkReason> watch_tree(const std::string& top, dev_t device_above)
    {
        std::vector<std::pair<std::string, dev_t>> stack{{top, device_above}};
        while (!stack.empty()) {
            auto [folder, above] = std::move(stack.back());
            stack.pop_back();
            const bool is_root = folder.empty();
            const fs::path path = absolute(folder);
            // The root may be a link to the folder the user chose; below it
            // links are not followed.
            const int watch = ::inotify_add_watch(inotify.get(), path.c_str(),
                                                  is_root ? folder_events : folder_events | IN_DONT_FOLLOW);
            if (watch < 0) {
                if (errno == ENOSPC || errno == ENOMEM)
                    return FullWalkReason::watch_limit;
                if (is_root)
                    return errno == ENOENT || errno == ENOTDIR ? FullWalkReason::root_changed
                                                               : FullWalkReason::unwatchable;
                // Gone, replaced or unreadable since it was listed: its
                // parent's events tell what became of it.
                continue;
            }
            // The same folder met under a second path (a bind mount, a move
            // not drained yet) keeps its first one; not entering it again
            // also ends a bind mount's loop.
            if (folder_of.contains(watch))
                continue;
            folder_of.emplace(watch, folder);
            watch_at[folder] = watch;

            Descriptor listing(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW)));
            struct stat info{};
            if (listing.get() < 0 || ::fstat(listing.get(), &info) != 0)
                continue;
            if (is_root) {
                root_device = info.st_dev;
                root_inode = info.st_ino;
            }
            if (is_root || info.st_dev != above) {
                struct statfs system{};
                if (::fstatfs(listing.get(), &system) == 0
                    && !watch_sees_every_change(static_cast<std::uint32_t>(system.f_type), major(info.st_dev)))
                    return FullWalkReason::unwatchable;
            }
            DIR* entries = ::fdopendir(listing.get());
            if (entries == nullptr)
                continue;
            const int listed = listing.release();
            while (const dirent* entry = ::readdir(entries)) {
                const std::string_view name = entry->d_name;
                if (hidden(name)) // also "." and ".."
                    continue;
                bool is_folder = entry->d_type == DT_DIR;
                if (entry->d_type == DT_UNKNOWN) {
                    struct stat child{};
                    is_folder = ::fstatat(listed, entry->d_name, &child, AT_SYMLINK_NOFOLLOW) == 0
                                && S_ISDIR(child.st_mode);
                }
                if (is_folder)
                    stack.emplace_back(join(folder, name), info.st_dev);
            }
            ::closedir(entries);
        }
        return std::nullopt;
    }

    void forget(int watch)
    {
        auto found = folder_of.find(watch);
        if (found == folder_of.end())
            return;
        if (auto at = watch_at.find(found->second); at != watch_at.end() && at->second == watch)
            watch_at.erase(at);
        folder_of.erase(found);
    }

    // Stops watching `top` and everything below it: gone, or moved where it
    // is no longer ours to watch. The system's acknowledgements of the
    // removals come in for watches no longer known and are passed by.
    void forget_tree(const std::string& top)
    {
        std::vector<int> watches;
        for (auto at = watch_at.lower_bound(top); at != watch_at.end() && (at->first == top || below(at->first, top));
             ++at)
            watches.push_back(at->second);
        for (int watch : watches) {
            ::inotify_rm_watch(inotify.get(), watch);
            forget(watch);
        }
    }

    void handle(const inotify_event& event, std::string_view name, ChangeSet& changes)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            changes.lose(FullWalkReason::events_lost);
            return;
        }
        const auto found = folder_of.find(event.wd);
        if (found == folder_of.end())
            return;
        const std::string folder = found->second;

        if (name.empty()) { // about the watched folder itself
            const bool ends = event.mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED);
            if (folder.empty() && ends) {
                changes.lose(FullWalkReason::root_changed);
            } else if (event.mask & (IN_UNMOUNT | IN_IGNORED)) {
                // A deleted folder says so first and is forgotten then.
                changes.lose(FullWalkReason::watch_lost);
            } else if (event.mask & IN_DELETE_SELF) {
                forget(event.wd);
                changes.gone_folders.insert(folder);
            }
            // A subfolder that moved: its parent reports where from and to.
            return;
        }
        if (hidden(name))
            return;
        std::string path = join(folder, name);
        if (!(event.mask & IN_ISDIR)) {
            changes.entries.insert(std::move(path));
            return;
        }
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            forget_tree(path);
            changes.gone_folders.insert(path);
        }
        if (event.mask & (IN_CREATE | IN_MOVED_TO | IN_ATTRIB)) {
            // A folder whose permissions changed may have become readable;
            // one already watched needs no new watch, only a walk.
            if (!((event.mask & IN_ATTRIB) && watch_at.contains(path))) {
                if (auto failed = watch_tree(path, root_device)) {
                    changes.lose(*failed);
                    return;
                }
            }
            changes.new_folders.insert(std::move(path));
        }
    }
};

SystemWatch::SystemWatch(std::unique_ptr<State> state) : m_state(std::move(state)) {}
SystemWatch::SystemWatch(SystemWatch&&) noexcept = default;
SystemWatch& SystemWatch::operator=(SystemWatch&&) noexcept = default;
SystemWatch::~SystemWatch() = default;

std::expected<SystemWatch, FullWalkReason> SystemWatch::start(const fs::path& root)
{
    auto state = std::make_unique<State>();
    state->root = root;
    state->inotify = Descriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (state->inotify.get() < 0)
        return std::unexpected(FullWalkReason::unwatchable); // the user's instances are used up
    if (auto failed = state->watch_tree("", 0))
        return std::unexpected(*failed);
    return SystemWatch(std::move(state));
}

void SystemWatch::drain(ChangeSet& changes)
{
    State& s = *m_state;
    alignas(inotify_event) char buffer[read_buffer_size];
    for (;;) {
        const ssize_t got = ::read(s.inotify.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            changes.lose(FullWalkReason::watch_lost);
            return;
        }
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += sizeof event + event.len;
            s.handle(event, std::string_view(name, ::strnlen(name, event.len)), changes);
            if (changes.lost)
                return;
        }
    }
}

bool SystemWatch::root_unchanged() const
{
    struct stat info{};
    return ::stat(m_state->root.c_str(), &info) == 0 && info.st_dev == m_state->root_device
           && info.st_ino == m_state->root_inode;
}

std::size_t SystemWatch::folders() const
{
    return m_state->folder_of.size();
}

} // namespace orbisle::folder_watch
