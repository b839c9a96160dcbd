#include "platform/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace {

EntryKindOf KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryKindOf::Folder;
  }
  if (S_ISREG(mode)) {
    return EntryKindOf::File;
  }
  return EntryKindOf::PassedOver;
}

// Room for the records of one read: 32 KiB, as the C library takes. Most
// folders fit in far less (under 8 KiB for 99 in 100 of /usr/share), but a
// folder of a million entries listed 3 to 5 % slower with 4 or 8 KiB and no
// faster with 64 KiB; at most 64 listings are open, 2 MiB in all. A record
// of the longest name takes 280 bytes.
constexpr std::size_t kRecordBytes = 32 * 1024;

// What dir_ points to: the open folder and the records of its entries as the
// kernel last handed them over. Listing by hand rather than through the C
// library's DIR saves three calls per folder (its own fstat, and two fcntl to
// check and set the descriptor's flags, which the open already chose).
struct PosixListing {
  int fd = -1;
  // A copy of the descriptor for the entries held beyond the listing's life,
  // made for the first of them.
  std::shared_ptr<const int> shared;
  std::size_t filled = 0;  // bytes of records that the last read handed over
  std::size_t next = 0;    // where the record after the current entry starts
  alignas(dirent64) char records[kRecordBytes];
};

int FolderDescriptor(const void* dir) {
  return static_cast<const PosixListing*>(dir)->fd;
}

}  // namespace

FolderId FolderListing::Identity() const {
  return identity_;
}

std::string FolderListing::FailureReason() const {
  return error_ ? std::strerror(error_) : "";
}

bool FolderListing::RanOutOfHandles() const {
  return error_ == EMFILE || error_ == ENFILE;
}

FolderListing FolderListing::OfOpenFolder(int fd) {
  FolderListing listing;
  if (fd < 0) {
    listing.error_ = errno;
    return listing;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    listing.error_ = errno;
    ::close(fd);
    return listing;
  }
  auto* state = new (std::nothrow) PosixListing;
  if (state == nullptr) {
    listing.error_ = ENOMEM;
    ::close(fd);
    return listing;
  }
  state->fd = fd;
  listing.dir_ = state;
  listing.identity_ = {static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
  return listing;
}

namespace {

constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

}  // namespace

FolderListing OpenListing(const std::string& folder) {
  return FolderListing::OfOpenFolder(
      ::open(folder.empty() ? "." : folder.c_str(), kFolderOpenFlags));
}

int FolderListing::OpenCurrentEntry(int flags) const {
  const auto* entry = static_cast<const dirent64*>(current_);
  if (dir_ == nullptr || entry == nullptr) {
    errno = ENOENT;
    return -1;
  }
  return ::openat(FolderDescriptor(dir_), entry->d_name, flags);
}

FolderListing OpenEntryListing(const FolderListing& parent) {
  return FolderListing::OfOpenFolder(parent.OpenCurrentEntry(kFolderOpenFlags));
}

bool NextEntry(FolderListing& listing) {
  auto* state = static_cast<PosixListing*>(listing.dir_);
  if (state == nullptr) {
    return false;
  }
  const dirent64* entry;
  do {
    if (state->next == state->filled) {
      const ssize_t bytes = ::getdents64(state->fd, state->records, sizeof state->records);
      if (bytes <= 0) {  // the end, or an error, which ends the listing as well
        state->filled = state->next = 0;
        listing.current_ = nullptr;
        return false;
      }
      state->filled = static_cast<std::size_t>(bytes);
      state->next = 0;
    }
    entry = reinterpret_cast<const dirent64*>(state->records + state->next);
    state->next += entry->d_reclen;
  } while (entry->d_ino == 0);  // a deleted entry that some file systems still list
  listing.current_ = entry;
  listing.place_ = static_cast<std::uint64_t>(entry->d_off);
  return true;
}

bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held) {
  auto* state = static_cast<PosixListing*>(listing.dir_);
  const auto* entry = static_cast<const dirent64*>(listing.current_);
  if (state == nullptr || entry == nullptr) {
    return false;
  }
  if (!state->shared) {
    const int copy = ::fcntl(state->fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      return false;
    }
    state->shared = std::shared_ptr<const int>(new int(copy), [](const int* fd) {
      ::close(*fd);
      delete fd;
    });
  }
  held.folder = state->shared;
  held.name.assign(entry->d_name);
  return true;
}

std::string_view EntryName(const FolderListing& listing) {
  return listing.current_ ? static_cast<const dirent64*>(listing.current_)->d_name : "";
}

EntryKindOf EntryKind(const FolderListing& listing) {
  const auto* entry = static_cast<const dirent64*>(listing.current_);
  if (entry == nullptr) {
    return EntryKindOf::PassedOver;
  }
  switch (entry->d_type) {
    case DT_DIR:
      return EntryKindOf::Folder;
    case DT_REG:
      return EntryKindOf::File;
    case DT_LNK:
    case DT_UNKNOWN: {
      // Only links, and file systems that do not tell the kind, cost a stat.
      struct stat target;
      if (::fstatat(FolderDescriptor(listing.dir_), entry->d_name, &target, 0) != 0) {
        return EntryKindOf::File;  // dangling or looping link, or gone: it fails to open
      }
      return KindOfMode(target.st_mode);
    }
    default:
      return EntryKindOf::PassedOver;
  }
}

bool EntryMayLeadBack(const FolderListing&) {
  return true;  // the identity came with the open at no further cost
}

void CloseListing(FolderListing& listing) {
  if (listing.dir_ != nullptr) {
    auto* state = static_cast<PosixListing*>(listing.dir_);
    ::close(state->fd);
    delete state;
    listing.dir_ = nullptr;
  }
  listing.current_ = nullptr;
}

FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name) {
  if (parent.dir_ == nullptr) {
    return FolderListing::OfOpenFolder(-1);
  }
  return FolderListing::OfOpenFolder(
      ::openat(FolderDescriptor(parent.dir_), name.c_str(), kFolderOpenFlags));
}

namespace {

// Each open listing holds a descriptor and a buffer of 32 KiB; resuming one
// through ".." costs a few calls, so a small number is enough.
constexpr std::size_t kMostOpenListings = 64;
// The rest of the descriptors stay free for the files being read and for
// whatever else the process opens.
constexpr rlim_t kDescriptorsPerListing = 4;

}  // namespace

std::size_t FolderListingBudget() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 1;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  return static_cast<std::size_t>(
      std::clamp<rlim_t>(limit.rlim_cur / kDescriptorsPerListing, 1, kMostOpenListings));
}

void ReleaseListing(FolderListing& listing) {
  CloseListing(listing);
  listing.released_ = true;
}

bool ResumeListing(FolderListing& released, FolderListing reopened) {
  if (!released.released_ || !reopened.IsOpen() || reopened.Identity() != released.Identity()) {
    return false;
  }
  // Nothing has been read from the fresh listing yet, so moving its offset to
  // the place of the last entry delivered makes it go on after that entry.
  if (::lseek(FolderDescriptor(reopened.dir_), static_cast<off_t>(released.place_), SEEK_SET) ==
      -1) {
    return false;
  }
  released.dir_ = std::exchange(reopened.dir_, nullptr);
  released.released_ = false;
  return true;
}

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

bool CrossesIntoKernelFileSystem(const FolderListing& parent, const FolderListing& child) {
  struct statfs info;
  if (child.identity_.device == parent.identity_.device || child.dir_ == nullptr ||
      ::fstatfs(FolderDescriptor(child.dir_), &info) != 0) {
    return false;
  }
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type == TMPFS_MAGIC) {
    return IsDeviceFileSystem(child.identity_.device);
  }
  return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) !=
         std::end(kKernelFileSystems);
}
