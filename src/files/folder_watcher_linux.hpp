#pragma once

// The Linux rule behind FolderWatcher that is worth a table of its own.

#include <cstdint>

namespace orbisle::folder_watch {

// Whether inotify sees every change of a file system, by its statfs type
// and the major number of its device: not so on network and cluster file
// systems or folders shared into a virtual machine, where a change made on
// another machine raises no event, nor on a FUSE file system without a
// device of its own (sshfs, rclone, virtiofs). FUSE over a block device
// (NTFS and exFAT drives) is local.
bool watch_sees_every_change(std::uint32_t file_system_type, unsigned device_major);

} // namespace orbisle::folder_watch
