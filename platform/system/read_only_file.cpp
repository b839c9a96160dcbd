#include "platform/system/read_only_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// The rules of reading that hold on every platform; the system's calls are in
// the platform's folder.

namespace {

// The most that is read of a file that tells no size, as the kernel's files
// do: /proc/<pid>/pagemap gives 256 GiB, while the largest text there,
// /proc/kallsyms, holds a few MiB.
constexpr std::uint64_t kMostBytesWithoutASize = 64 * 1024 * 1024;

// The test seam's refusal: the name whose opens fail, and their error.
std::atomic<const char*> refusedName{nullptr};
std::atomic<int> refusedError{0};

}  // namespace

void ReadOnlyFile::RefuseOpensOf(const char* name, int error) {
  refusedError = error;
  refusedName = name;
}

bool ReadOnlyFile::OpensRefused() {
  return refusedName.load(std::memory_order_relaxed) != nullptr;
}

int ReadOnlyFile::RefusalOf(std::string_view name) {
  const char* refused = refusedName.load();
  return refused != nullptr && name == refused ? refusedError.load() : 0;
}

bool ReadOnlyFile::Open(const std::string& path) {
  Close();
  if (Adopt(OpenPath(path)) && !IsRegularFile()) {
    Close();
  }
  return IsOpen();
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
  const std::ptrdiff_t got = ReadFromPlace(buffer, capacity);
  if (got == kReadWouldWait) {
    wouldWait_ = true;
    return 0;
  }
  if (got < 0) {
    atEnd_ = true;  // the first error ends the file, as its end would
    return 0;
  }
  bytesRead_ += static_cast<std::uint64_t>(got);
  atEnd_ = ReadWasLast(static_cast<std::size_t>(got), capacity);
  return static_cast<std::size_t>(got);
}

bool ReadOnlyFile::ReadWasLast(std::size_t got, std::size_t capacity) const {
  // Files of /proc and /sys tell no true size and may come back short before
  // their end; they are read until a read gives nothing, or up to a bound, as
  // some never give nothing. A file on a disk that told no
  // size was empty then and is being written: it is read to its end.
  return got == 0 || (got < capacity && sizeAtFirstRead_ > 0 && bytesRead_ >= sizeAtFirstRead_) ||
         (sizeAtFirstRead_ == 0 && bytesRead_ >= kMostBytesWithoutASize && IsKernelFile());
}

void ReadOnlyFile::TakeReadAhead(const char* bytes, std::size_t got, std::size_t asked) {
  bytesRead_ = got;
  readAhead_ = bytes;
  readAheadLeft_ = got;
  readAheadEnds_ = got == 0 || ReadWasLast(got, asked);
  atEnd_ = got == 0;
}

void ReadOnlyFile::Close() {
  if (file_ != kNoFile) {
    CloseNative(file_);
    file_ = kNoFile;
  }
  readAhead_ = nullptr;
  readAheadLeft_ = 0;
}
