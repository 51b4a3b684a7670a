// A sync folder on a real mount, in a mount namespace of the test's own
// (no root needed): the share unmounted, another file system mounted in
// its place, and the share back.

#include "sync/downloads.hpp"
#include "sync/local_scan.hpp"
#include "sync/remote.hpp"
#include "sync/uploads.hpp"
#include "support/site_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace orbisle::testing {
namespace {

bool write_proc(const char* path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    out.close();
    return bool(out);
}

// Enters a user and mount namespace of its own, as `unshare -rm` does. Must
// run while the process has one thread. Empty on success, else why not.
std::string enter_own_mount_namespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user in the new namespace";
    // Nothing mounted here may show outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making / private: ") + std::strerror(errno);
    return {};
}

// Whether this machine lets a process make such a namespace.
std::string mount_namespaces_unavailable()
{
    const pid_t child = ::fork();
    if (child == 0) {
        const std::string why = enter_own_mount_namespace();
        ::_exit(why.empty() ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return "cannot start a process";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "this system does not let an unprivileged process make a user and mount namespace";
    return {};
}

// Collects what went wrong; the scenario runs in a child process.
struct Findings {
    std::ostringstream text;
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            text << what << "\n";
    }
};

template <typename R>
void expect_missing(Findings& findings, const R& result, const std::string& what)
{
    findings.expect(!result && result.error().kind == ErrorKind::MissingFolder,
                    what + " was not refused as a missing folder" +
                        (result ? std::string() : ": " + result.error().message));
}

int unmounted_share_scenario()
{
    const std::string why = enter_own_mount_namespace();
    if (!why.empty()) {
        std::cerr << why << "\n";
        return 2;
    }
    Findings findings;
    {
        TestSite kit;
        const fs::path root = kit.root;
        const fs::path disk = kit.dir / "share-disk";
        fs::create_directories(disk);
        // The mount point itself holds nothing.
        fs::remove_all(root / "Trash");
        if (::mount(disk.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            std::cerr << "bind mount: " << std::strerror(errno) << "\n";
            return 2;
        }
        fs::create_directories(root / "Trash");
        kit.mark_folder();
        const auto photo = kit.wp.add_media({.filename = "photo.jpg", .bytes = "p"});
        findings.expect(refresh_remote_media(*kit.state, kit.site.id).has_value(), "first refresh");
        findings.expect(download_pending(*kit.state, kit.site.id).has_value(), "first download");
        write_file(root / "local.jpg", "l");
        findings.expect(scan_local_folder(*kit.state, kit.site.id).has_value(), "first scan");
        kit.wp.add_media({.filename = "new.jpg", .bytes = "n"});
        const auto stored = kit.items();

        const auto every_command_refuses = [&](const std::string& when) {
            expect_missing(findings, scan_local_folder(*kit.state, kit.site.id), "the scan " + when);
            expect_missing(findings, refresh_remote_media(*kit.state, kit.site.id), "the refresh " + when);
            expect_missing(findings, download_pending(*kit.state, kit.site.id), "the downloads " + when);
            expect_missing(findings, upload_pending(*kit.state, kit.site.id), "the uploads " + when);
            findings.expect(fs::is_empty(root), "something was written " + when);
            findings.expect(kit.items() == stored, "the items changed " + when);
        };

        findings.expect(::umount(root.c_str()) == 0, "unmounting the share");
        every_command_refuses("while the share is unmounted");

        // Another, empty file system mounted in the share's place.
        findings.expect(::mount("none", root.c_str(), "tmpfs", 0, nullptr) == 0, "mounting a tmpfs");
        every_command_refuses("with another file system in its place");
        findings.expect(::umount(root.c_str()) == 0, "unmounting the tmpfs");

        // The share is back: sync goes on by itself.
        findings.expect(::mount(disk.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) == 0, "mounting it again");
        findings.expect(scan_local_folder(*kit.state, kit.site.id).has_value(), "the scan once it is back");
        findings.expect(kit.items() == stored, "nothing was taken for deleted");
        findings.expect(refresh_remote_media(*kit.state, kit.site.id).has_value(), "the refresh once it is back");
        findings.expect(download_pending(*kit.state, kit.site.id).has_value(), "the downloads once it is back");
        findings.expect(fs::exists(disk / "new.jpg"), "the new file landed on the share");
        findings.expect(kit.item_of(photo)->sync_status == SyncStatus::synced, "photo.jpg is still synced");
        (void)::umount(root.c_str());
    }
    std::cerr << findings.text.str();
    return findings.text.str().empty() ? 0 : 1;
}

TEST(SyncFolderMount, AnUnmountedShareIsRefusedAndSyncResumesWhenItIsBack)
{
    if (const std::string why = mount_namespaces_unavailable(); !why.empty())
        GTEST_SKIP() << "No mount test: " << why
                     << ". The folder marker tests (SyncFolderTest) cover the same rule without a mount.";
    // A child of its own: unshare needs a process with one thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(unmounted_share_scenario()), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace orbisle::testing
