#include "platform/system/posix/kernel_file_systems.h"

#include <limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

struct DrainedFile {
  unsigned long fileSystem;
  std::string_view name;
};

// What a read takes away: the kernel's log messages from the system log's
// reader, trace records from the tracer. Tracing shows in tracefs, and in
// debugfs below tracing/ on older systems.
constexpr DrainedFile kDrainedByReading[] = {
    {PROC_SUPER_MAGIC, "kmsg"},        {TRACEFS_MAGIC, "trace_pipe"},
    {TRACEFS_MAGIC, "trace_pipe_raw"}, {DEBUGFS_MAGIC, "trace_pipe"},
    {DEBUGFS_MAGIC, "trace_pipe_raw"},
};

bool MayBeDrainedByReading(std::string_view name) {
  return std::any_of(std::begin(kDrainedByReading), std::end(kDrainedByReading),
                     [name](const DrainedFile& file) { return file.name == name; });
}

bool IsDrained(unsigned long fileSystem, std::string_view name) {
  return std::any_of(
      std::begin(kDrainedByReading), std::end(kDrainedByReading),
      [&](const DrainedFile& file) { return file.fileSystem == fileSystem && file.name == name; });
}

}  // namespace

bool IsDrainedByReading(int folder, std::string_view name) {
  // Only these few names cost a call.
  struct statfs info;
  return MayBeDrainedByReading(name) && ::fstatfs(folder, &info) == 0 &&
         IsDrained(static_cast<unsigned long>(info.f_type), name);
}

bool IsDrainedByReading(int pointer) {
  struct statfs info;
  if (::fstatfs(pointer, &info) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type != PROC_SUPER_MAGIC && type != TRACEFS_MAGIC && type != DEBUGFS_MAGIC) {
    return false;
  }
  // Its name, as the kernel resolved the link.
  char target[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(pointer);
  const ssize_t length = ::readlink(self.c_str(), target, sizeof target);
  if (length <= 0) {
    return true;  // cannot tell which of their files it is: left alone
  }
  const std::string_view path(target, static_cast<std::size_t>(length));
  return IsDrained(type, path.substr(path.rfind('/') + 1));
}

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
