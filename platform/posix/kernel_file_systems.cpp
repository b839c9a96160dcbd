#include "platform/posix/kernel_file_systems.h"

#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unordered_map>

namespace {

// Missing from <linux/magic.h>.
constexpr unsigned long kConfigFsMagic = 0x62656570;
constexpr unsigned long kFuseControlMagic = 0x65735543;
constexpr unsigned long kMessageQueueMagic = 0x19800202;

constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC, CGROUP_SUPER_MAGIC,
    CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,      TRACEFS_MAGIC,      SECURITYFS_MAGIC,
    PSTOREFS_MAGIC,      BPF_FS_MAGIC,       kConfigFsMagic,     kFuseControlMagic,
    EFIVARFS_MAGIC,      kMessageQueueMagic, BINFMTFS_MAGIC,     HUGETLBFS_MAGIC,
};

// devtmpfs tells itself apart from tmpfs (/tmp, /dev/shm) only in the mount
// table.
bool MountTableSaysDevtmpfs(std::uint64_t device) {
  std::ostringstream deviceText;
  deviceText << major(device) << ':' << minor(device);
  std::ifstream mounts("/proc/self/mountinfo");
  // ID PARENT-ID MAJOR:MINOR ROOT MOUNT-POINT OPTIONS... - TYPE SOURCE OPTIONS
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, number, word;
    fields >> id >> parent >> number;
    if (number != deviceText.str()) {
      continue;
    }
    while (fields >> word && word != "-") {
    }
    fields >> word;
    return word == "devtmpfs";
  }
  return false;
}

// The mount table is read once per device and thread: both passes of a run
// cross into the same tmpfs mounts, and links lead into them again. A search
// runs on a thread of its own, so a later one reads the table afresh.
bool IsDeviceFileSystem(std::uint64_t device) {
  thread_local std::unordered_map<std::uint64_t, bool> known;
  if (const auto found = known.find(device); found != known.end()) {
    return found->second;
  }
  return known[device] = MountTableSaysDevtmpfs(device);
}

}  // namespace

bool IsOnKernelFileSystem(int fd, std::uint64_t device) {
  struct statfs info;
  if (::fstatfs(fd, &info) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type == TMPFS_MAGIC) {
    return IsDeviceFileSystem(device);
  }
  return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) !=
         std::end(kKernelFileSystems);
}
