#include "platform/system/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/system/posix/entry_kinds.h"
#include "platform/system/posix/kernel_file_systems.h"
#include "platform/system/posix/listings_ahead.h"
#include "platform/system/posix/network_file_systems.h"
#include "platform/system/posix/posix_listing.h"

namespace {

EntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return EntryKind::Folder;
  }
  if (S_ISREG(mode)) {
    return EntryKind::File;
  }
  return EntryKind::PassedOver;
}

// The test seam's refusal: the name whose kind is not told, and the error.
std::atomic<const char*> refusedKindName{nullptr};
std::atomic<int> refusedKindError{0};

// fstatat of `name` in `folder`, following a link, unless the test seam
// refuses it.
int StatOfEntry(int folder, const char* name, struct stat& info) {
  if (const char* refused = refusedKindName.load(std::memory_order_relaxed);
      refused != nullptr && std::strcmp(refused, name) == 0) {
    errno = refusedKindError.load();
    return -1;
  }
  return ::fstatat(folder, name, &info, 0);
}

int FolderDescriptor(const void* dir) {
  return static_cast<const PosixListing*>(dir)->fd;
}

// Whether `entry` of `folder`, a link to the regular file `target`, leads to
// one of the kernel's files that a read drains. Those tell no size and lie on
// no disk, so only such targets cost the look at where the link leads.
bool LeadsToADrainedFile(int folder, const dirent64& entry, const struct stat& target) {
  if (major(target.st_dev) != 0 || target.st_size != 0) {
    return false;
  }
  const int pointer = ::openat(folder, entry.d_name, O_PATH | O_CLOEXEC);
  if (pointer < 0) {
    return false;
  }
  const bool drained = IsDrainedByReading(pointer);
  ::close(pointer);
  return drained;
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

bool FolderListing::RanOutOfMemory() const {
  return error_ == ENOMEM;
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

PosixListing::PosixListing() = default;
PosixListing::~PosixListing() = default;

namespace {

// Folders on a share have their subfolders listed ahead, where the process
// may hold enough descriptors for that beside the walk's.
constexpr std::size_t kListingsForAhead = 64;

// Whether `state`'s folder lies on a share, asked of the system once, unless
// its parent told.
bool OnAShare(PosixListing& state) {
  if (!state.askedWhereItLies) {
    state.askedWhereItLies = true;
    state.onAShare = LiesOnAShare(state.fd);
  }
  return state.onAShare;
}

// A folder on its parent's file system lies where its parent lies: asked
// once for the root and at each mount, not for every folder.
void TakeWhereItLies(const PosixListing& parent, FolderId parentId, PosixListing& child,
                     FolderId childId) {
  if (parent.askedWhereItLies && childId.device == parentId.device) {
    child.askedWhereItLies = true;
    child.onAShare = parent.onAShare;
  }
}

void ListSubfoldersAhead(PosixListing& state) {
  if (state.filled == 0 || !OnAShare(state) || FolderListingBudget() < kListingsForAhead) {
    return;
  }
  try {
    state.ahead = std::make_unique<ListingsAhead>(state.fd, state.records, state.filled);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

FolderListing OpenEntryListing(const FolderListing& parent) {
  auto* state = static_cast<PosixListing*>(parent.dir_);
  if (state != nullptr && state->ahead && parent.current_ != nullptr) {
    FolderListing listing;
    std::unique_ptr<PosixListing> made =
        state->ahead->Take(static_cast<const dirent64*>(parent.current_), listing.identity_);
    if (made) {
      TakeWhereItLies(*state, parent.identity_, *made, listing.identity_);
      ListSubfoldersAhead(*made);
      listing.dir_ = made.release();
      return listing;
    }
  }
  FolderListing child = FolderListing::OfOpenFolder(parent.OpenCurrentEntry(kFolderOpenFlags));
  auto* opened = static_cast<PosixListing*>(child.dir_);
  if (state != nullptr && opened != nullptr) {
    TakeWhereItLies(*state, parent.identity_, *opened, child.identity_);
  }
  return child;
}

bool NextEntry(FolderListing& listing) {
  auto* state = static_cast<PosixListing*>(listing.dir_);
  if (state == nullptr) {
    return false;
  }
  const dirent64* entry;
  do {
    if (state->next == state->filled) {
      // What was listed ahead points into the records about to be read over.
      state->ahead.reset();
      const ssize_t bytes = ::getdents64(state->fd, state->records, sizeof state->records);
      if (bytes <= 0) {  // the end, or an error, which ends the listing as well
        listing.error_ = bytes < 0 ? errno : 0;
        state->filled = state->next = 0;
        listing.current_ = nullptr;
        return false;
      }
      state->filled = static_cast<std::size_t>(bytes);
      state->next = 0;
      if (OnAShare(*state)) {
        LearnUnknownKinds(state->fd, state->records, state->filled);
        ListSubfoldersAhead(*state);
      }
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

EntryKind KindOfEntry(const FolderListing& listing) {
  const auto* entry = static_cast<const dirent64*>(listing.current_);
  if (entry == nullptr) {
    return EntryKind::PassedOver;
  }
  const int folder = FolderDescriptor(listing.dir_);
  switch (entry->d_type) {
    case DT_DIR:
      return EntryKind::Folder;
    case DT_REG:
      return IsDrainedByReading(folder, entry->d_name) ? EntryKind::PassedOver : EntryKind::File;
    case DT_LNK:
    case DT_UNKNOWN: {
      // Only links, and file systems that do not tell the kind, cost a stat.
      struct stat target;
      if (StatOfEntry(folder, entry->d_name, target) != 0) {
        // A dangling or looping link, or one gone, fails to open as a file.
        return errno == ENOMEM ? EntryKind::Untold : EntryKind::File;
      }
      const EntryKind kind = KindOfMode(target.st_mode);
      if (kind == EntryKind::File && (IsDrainedByReading(folder, entry->d_name) ||
                                      LeadsToADrainedFile(folder, *entry, target))) {
        return EntryKind::PassedOver;
      }
      return kind;
    }
    default:
      return EntryKind::PassedOver;
  }
}

void RefuseKindsOf(const char* name, int error) {
  refusedKindError = error;
  refusedKindName = name;
}

bool EntryIsLink(const FolderListing& listing) {
  const auto* entry = static_cast<const dirent64*>(listing.current_);
  if (entry == nullptr || entry->d_type == DT_DIR) {
    return false;
  }
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type == DT_LNK;
  }
  struct stat info;
  return ::fstatat(FolderDescriptor(listing.dir_), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISLNK(info.st_mode);
}

bool EntryMayLeadBack(const FolderListing&) {
  return true;  // the identity came with the open at no further cost
}

void CloseListing(FolderListing& listing) {
  if (listing.dir_ != nullptr) {
    auto* state = static_cast<PosixListing*>(listing.dir_);
    state->ahead.reset();  // its helpers list relative to the descriptor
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

bool CrossesIntoKernelFileSystem(const FolderListing& parent, const FolderListing& child) {
  return child.identity_.device != parent.identity_.device && LiesOnKernelFileSystem(child);
}

bool LiesOnKernelFileSystem(const FolderListing& folder) {
  return folder.dir_ != nullptr &&
         IsOnKernelFileSystem(FolderDescriptor(folder.dir_), folder.identity_.device);
}
