#include "platform/system/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/system/listing_calls.h"
#include "platform/system/listing_rules.h"
#include "platform/system/posix/kernel_file_systems.h"
#include "platform/system/posix/listing_state.h"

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

// The current entry, or none.
const dirent64* CurrentOf(const FolderListing& listing) {
  const FolderListing::State* state = listing.OpenState();
  return state != nullptr ? state->current : nullptr;
}

}  // namespace

void FolderListing::CloseState::operator()(State* state) const noexcept {
  ::close(state->fd);
  delete state;
}

HeldEntry::Hold::~Hold() {
  ::close(folder);
}

void HeldEntry::LetGo() {
  hold.reset();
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

FolderId IdentityOfOpen(const FolderListing::State& state) {
  struct stat info;
  if (::fstat(state.fd, &info) != 0) {
    return {};
  }
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FolderListing ListingOfOpenFolder(int fd) {
  if (fd < 0) {
    return FolderListing::Failed(errno);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return FolderListing::Failed(error);
  }
  FolderListing::OwnedState state(new (std::nothrow) FolderListing::State);
  if (state == nullptr) {
    ::close(fd);
    return FolderListing::Failed(ENOMEM);
  }
  state->fd = fd;
  return FolderListing::Opened(std::move(state), {static_cast<std::uint64_t>(info.st_dev),
                                                  static_cast<std::uint64_t>(info.st_ino)});
}

FolderListing OpenListing(const std::string& folder) {
  return ListingOfOpenFolder(::open(folder.empty() ? "." : folder.c_str(), kFolderOpenFlags));
}

FolderListing OpenCurrentEntry(const FolderListing& parent) {
  const dirent64* entry = CurrentOf(parent);
  if (entry == nullptr) {
    return FolderListing::Failed(ENOENT);
  }
  return ListingOfOpenFolder(::openat(parent.OpenState()->fd, entry->d_name, kFolderOpenFlags));
}

bool ReadRecords(FolderListing::State& state, int& error) {
  const ssize_t bytes = ::getdents64(state.fd, state.records, sizeof state.records);
  error = bytes < 0 ? errno : 0;
  state.filled = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
  state.next = 0;
  return bytes > 0;
}

bool NextEntry(FolderListing& listing) {
  FolderListing::State* state = listing.OpenState();
  if (state == nullptr) {
    return false;
  }
  const dirent64* entry;
  do {
    if (state->next == state->filled) {
      ListingRules::BeforeRead(listing);
      int error = 0;
      if (!ReadRecords(*state, error)) {  // the end, or an error, which ends the listing as well
        listing.NoteReadFailed(error);
        state->current = nullptr;
        return false;
      }
      ListingRules::AfterRead(listing);
    }
    entry = reinterpret_cast<const dirent64*>(state->records + state->next);
    state->next += entry->d_reclen;
  } while (entry->d_ino == 0);  // a deleted entry that some file systems still list
  state->current = entry;
  listing.NoteDelivered(static_cast<std::uint64_t>(entry->d_off));
  return true;
}

bool GoOnAfter(FolderListing& reopened, std::uint64_t place) {
  // Nothing has been read from the fresh listing yet, so moving its offset to
  // the place of the last entry delivered makes it go on after that entry.
  if (::lseek(reopened.OpenState()->fd, static_cast<off_t>(place), SEEK_SET) == -1) {
    return false;
  }
  reopened.NoteDelivered(place);
  return true;
}

bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held) {
  FolderListing::State* state = listing.OpenState();
  if (state == nullptr || state->current == nullptr) {
    return false;
  }
  if (!state->shared) {
    const int copy = ::fcntl(state->fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      return false;
    }
    state->shared = std::make_shared<const HeldEntry::Hold>(copy);
  }
  held.hold = state->shared;
  held.name.assign(state->current->d_name);
  return true;
}

std::string_view EntryName(const FolderListing& listing) {
  const dirent64* entry = CurrentOf(listing);
  return entry != nullptr ? entry->d_name : "";
}

EntryKind KindOfEntry(const FolderListing& listing) {
  const dirent64* entry = CurrentOf(listing);
  if (entry == nullptr) {
    return EntryKind::PassedOver;
  }
  const int folder = listing.OpenState()->fd;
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
  const dirent64* entry = CurrentOf(listing);
  if (entry == nullptr || entry->d_type == DT_DIR) {
    return false;
  }
  if (entry->d_type != DT_UNKNOWN) {
    return entry->d_type == DT_LNK;
  }
  struct stat info;
  return ::fstatat(listing.OpenState()->fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(info.st_mode);
}

bool EntryMayLeadBack(const FolderListing&) {
  return true;  // the identity came with the open at no further cost
}

FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name) {
  if (!parent.IsOpen()) {
    return ListingOfOpenFolder(-1);
  }
  return ListingOfOpenFolder(::openat(parent.OpenState()->fd, name.c_str(), kFolderOpenFlags));
}

bool CrossesIntoKernelFileSystem(const FolderListing& parent, const FolderListing& child) {
  return child.Identity().device != parent.Identity().device && LiesOnKernelFileSystem(child);
}

bool LiesOnKernelFileSystem(const FolderListing& folder) {
  return folder.IsOpen() && IsOnKernelFileSystem(folder.OpenState()->fd, folder.Identity().device);
}
