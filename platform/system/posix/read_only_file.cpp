#include "platform/system/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/system/folder_listing.h"
#include "platform/system/posix/file_open_flags.h"
#include "platform/system/posix/kernel_file_systems.h"
#include "platform/system/posix/listing_state.h"

namespace {

// Files this large are read with the system's longer read-ahead; for smaller
// ones the hint would cost more than it saves.
constexpr std::uint64_t kSequentialHintSize = 1024 * 1024;

// Reads what is in memory from the current place; fails with EAGAIN where
// the disk would have to be read.
ssize_t ReadCached(int fd, char* buffer, std::size_t capacity) {
#ifdef RWF_NOWAIT
  iovec into{buffer, capacity};
  return ::preadv2(fd, &into, 1, -1, RWF_NOWAIT);
#else
  errno = EAGAIN;
  return -1;
#endif
}

std::uint64_t PhysicalMemory() {
  static const std::uint64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
               : UINT64_MAX;
  }();
  return bytes;
}

// Fails as the system would when the test seam refuses opens of `name`.
bool Refused(int error) {
  if (error == 0) {
    return false;
  }
  errno = error;
  return true;
}

}  // namespace

ReadOnlyFile::NativeFile ReadOnlyFile::OpenPath(const std::string& path) {
  if (OpensRefused() && Refused(RefusalOf(path.substr(path.rfind('/') + 1)))) {
    return kNoFile;
  }
  return ::open(path.c_str(), kFileOpenFlags);
}

bool ReadOnlyFile::OpenEntry(const FolderListing& folder) {
  Close();
  if (OpensRefused() && Refused(RefusalOf(EntryName(folder)))) {
    return Adopt(kNoFile);
  }
  const FolderListing::State* state = folder.OpenState();
  if (state == nullptr || state->current == nullptr) {
    errno = ENOENT;
    return Adopt(kNoFile);
  }
  return Adopt(::openat(state->fd, state->current->d_name, kFileOpenFlags));
}

bool ReadOnlyFile::OpenHeld(const HeldEntry& entry) {
  Close();
  if (OpensRefused() && Refused(RefusalOf(entry.name))) {
    return Adopt(kNoFile);
  }
  return Adopt(::openat(entry.hold->folder, entry.name.c_str(), kFileOpenFlags));
}

void ReadOnlyFile::CloseNative(NativeFile file) {
  ::close(static_cast<int>(file));
}

bool ReadOnlyFile::CanReadOnlyWhatIsCached() {
#ifdef RWF_NOWAIT
  return true;
#else
  return false;
#endif
}

bool ReadOnlyFile::SeekToStart() {
  return ::lseek(static_cast<int>(file_), 0, SEEK_SET) == 0;
}

bool ReadOnlyFile::LastOpenRanOutOfHandles() {
  return errno == EMFILE || errno == ENFILE;
}

bool ReadOnlyFile::LastOpenRanOutOfMemory() {
  return errno == ENOMEM;
}

bool ReadOnlyFile::IsRegularFile() {
  struct stat info;
  return ::fstat(static_cast<int>(file_), &info) == 0 &&
         RecordKind(S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                    static_cast<std::uint64_t>(info.st_dev));
}

bool ReadOnlyFile::RecordKind(bool regular, std::uint64_t size, std::uint64_t device) {
  const int fd = static_cast<int>(file_);
  // What the kernel's file systems show is made from memory, so a size beyond
  // the machine's memory is no content: /proc/kcore tells 128 TiB, and
  // reading it would not end.
  if (!regular || (size > PhysicalMemory() && IsOnKernelFileSystem(fd, device))) {
    atEnd_ = true;  // read as empty, never read from
    return false;
  }
  kindKnown_ = true;
  sizeAtFirstRead_ = size;
  if (sizeAtFirstRead_ >= kSequentialHintSize) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return true;
}

bool ReadOnlyFile::IsKernelFile() const {
  const int fd = static_cast<int>(file_);
  struct stat info;
  return ::fstat(fd, &info) == 0 &&
         IsOnKernelFileSystem(fd, static_cast<std::uint64_t>(info.st_dev));
}

void ReadOnlyFile::NoteFailedOpen(int error) {
  Close();
  errno = error;
  Adopt(kNoFile);
}

std::ptrdiff_t ReadOnlyFile::ReadFromPlace(char* buffer, std::size_t capacity) {
  const int fd = static_cast<int>(file_);
  for (;;) {
    const ssize_t got =
        onlyWhatIsCached_ ? ReadCached(fd, buffer, capacity) : ::read(fd, buffer, capacity);
    if (got >= 0) {
      return got;
    }
    if (errno != EINTR) {
      // Asked only for what is in memory: not in memory, or a file system
      // that cannot tell; a read that may wait finds out which.
      return onlyWhatIsCached_ ? kReadWouldWait : kReadFailed;
    }
  }
}
