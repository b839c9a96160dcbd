#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/folder_listing.h"
#include "platform/posix/file_open_flags.h"
#include "platform/posix/kernel_file_systems.h"

namespace {

// Files this large are read with the system's longer read-ahead; for smaller
// ones the hint would cost more than it saves.
constexpr std::uint64_t kSequentialHintSize = 1024 * 1024;

// The most that is read of a file that tells no size, as the kernel's files
// do: /proc/<pid>/pagemap gives 256 GiB, while the largest text there,
// /proc/kallsyms, holds a few MiB.
constexpr std::uint64_t kMostBytesWithoutASize = 64 * 1024 * 1024;

// The standard streams, and what a window toolkit and the C library open.
constexpr rlim_t kHandlesForTheRest = 32;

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

bool LiesOnKernelFileSystem(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 &&
         IsOnKernelFileSystem(fd, static_cast<std::uint64_t>(info.st_dev));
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

}  // namespace

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  if (Adopt(::open(path.c_str(), kFileOpenFlags)) && !IsRegularFile()) {
    Close();
  }
  return IsOpen();
}

bool ReadOnlyFile::OpenEntry(const FolderListing& folder) {
  Close();
  return Adopt(folder.OpenCurrentEntry(kFileOpenFlags));
}

bool ReadOnlyFile::OpenHeld(const HeldEntry& entry) {
  Close();
  return Adopt(::openat(*entry.folder, entry.name.c_str(), kFileOpenFlags));
}

void ReadOnlyFile::MakeRoomForOpenFiles(int count) {
  rlimit limit{};
  if (count <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const rlim_t highest = std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur) - 1;
  const int probe = ::open("/", O_PATH | O_CLOEXEC);
  if (probe < 0) {
    return;
  }
  // A copy at the highest number grows the table; F_DUPFD takes the lowest
  // free number from there on, so no open file is touched.
  if (const int far = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest)); far >= 0) {
    ::close(far);
  }
  ::close(probe);
}

std::size_t ReadOnlyFile::HandlesBesideTheWalk() {
  // Raises the soft limit to the hard one first.
  const std::size_t listings = FolderListingBudget();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  const rlim_t taken = 2 * static_cast<rlim_t>(listings) + kHandlesForTheRest;
  return limit.rlim_cur > taken ? static_cast<std::size_t>(limit.rlim_cur - taken) : 0;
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

bool ReadOnlyFile::IsRegularFile() {
  struct stat info;
  return ::fstat(static_cast<int>(file_), &info) == 0 &&
         KnowKind(S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size),
                  static_cast<std::uint64_t>(info.st_dev));
}

bool ReadOnlyFile::KnowKind(bool regular, std::uint64_t size, std::uint64_t device) {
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

void ReadOnlyFile::NoteFailedOpen(int error) {
  Close();
  errno = error;
  Adopt(kNoFile);
}

void ReadOnlyFile::TakeReadAhead(const char* bytes, std::size_t got, std::size_t asked) {
  bytesRead_ = got;
  readAhead_ = bytes;
  readAheadLeft_ = got;
  readAheadEnds_ = got == 0 || ReadWasLast(got, asked);
  atEnd_ = got == 0;
}

bool ReadOnlyFile::ReadWasLast(std::size_t got, std::size_t capacity) const {
  // Files of /proc and /sys tell no true size and may come back short before
  // their end; they are read until a read gives nothing, or up to a bound, as
  // some never give nothing. A file on a disk that told no size was empty
  // then and is being written: it is read to its end.
  return got == 0 || (got < capacity && sizeAtFirstRead_ > 0 && bytesRead_ >= sizeAtFirstRead_) ||
         (sizeAtFirstRead_ == 0 && bytesRead_ >= kMostBytesWithoutASize &&
          LiesOnKernelFileSystem(static_cast<int>(file_)));
}

std::size_t ReadOnlyFile::Read(char* buffer, std::size_t capacity) {
  if (file_ == kNoFile || atEnd_) {
    return 0;
  }
  if (!kindKnown_ && !IsRegularFile()) {
    atEnd_ = true;
    return 0;
  }
  if (readAheadLeft_ > 0) {
    const std::size_t handed = std::min(capacity, readAheadLeft_);
    std::memcpy(buffer, readAhead_, handed);
    readAhead_ += handed;
    readAheadLeft_ -= handed;
    atEnd_ = readAheadLeft_ == 0 && readAheadEnds_;
    return handed;
  }
  for (;;) {
    const ssize_t got = onlyWhatIsCached_ ? ReadCached(static_cast<int>(file_), buffer, capacity)
                                          : ::read(static_cast<int>(file_), buffer, capacity);
    if (got < 0 && onlyWhatIsCached_ && errno != EINTR) {
      // Not in memory, or a file system that cannot tell: a read that may
      // wait finds out which.
      wouldWait_ = true;
      return 0;
    }
    if (got >= 0) {
      bytesRead_ += static_cast<std::uint64_t>(got);
      atEnd_ = ReadWasLast(static_cast<std::size_t>(got), capacity);
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      atEnd_ = true;  // the first error ends the file, as its end would
      return 0;
    }
  }
}

void ReadOnlyFile::Close() {
  if (file_ != kNoFile) {
    ::close(static_cast<int>(file_));
    file_ = kNoFile;
  }
  readAhead_ = nullptr;
  readAheadLeft_ = 0;
}
