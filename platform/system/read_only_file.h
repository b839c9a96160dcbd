#pragma once
// A file opened for reading only, so read-only files and files that another
// program is writing (live logs) can still be searched; nothing is written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class FileBatch;
class FolderListing;
struct HeldEntry;

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(ReadOnlyFile&& other) noexcept { TakeOver(other); }
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
      Close();
      TakeOver(other);
    }
    return *this;
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { Close(); }

  // Opens an existing regular file; anything else (a FIFO or device that took
  // the file's place since the walk listed it) fails, since it could block,
  // never end, or lose another program's data. Never creates a file.
  bool Open(const std::string& path);
  // The same for the current entry of a listing, opened where it lies without
  // resolving its whole path again. Here whether it is a regular file is
  // asked at the first read, and anything else reads as empty without being
  // read from: the open then costs one call, and the thread that reads the
  // file pays the rest.
  bool OpenEntry(const FolderListing& folder);
  // The same for an entry held beyond its listing, on any thread.
  bool OpenHeld(const HeldEntry& entry);
  bool IsOpen() const { return file_ != kNoFile; }
  // The last open failed because the process or the system had no handle left.
  bool RanOutOfHandles() const { return ranOutOfHandles_; }
  // The last open failed because the system had no memory left for it: the
  // file is there, and must not be taken for one that has gone.
  bool RanOutOfMemory() const { return ranOutOfMemory_; }

  // Up to `capacity` bytes; 0 at the end of the file and after a read error.
  // A read that comes back short at the size the file had at the first read
  // was the last, so most small files cost a single read.
  std::size_t Read(char* buffer, std::size_t capacity);
  // Yes once a read has shown that no byte follows.
  bool AtEnd() const { return atEnd_; }

  // Whether this system can read a file only as far as it is in memory.
  static bool CanReadOnlyWhatIsCached();
  // From now on a read that would wait for the disk reads nothing, and
  // WouldWait answers yes; where the system cannot tell, every read does.
  void ReadOnlyWhatIsCached() { onlyWhatIsCached_ = true; }
  bool WouldWait() const { return wouldWait_; }
  // Back to the first byte, reading as far as the file goes again.
  bool Rewind() {
    if (!IsOpen() || !SeekToStart()) {
      return false;
    }
    bytesRead_ = 0;
    atEnd_ = false;
    onlyWhatIsCached_ = false;
    wouldWait_ = false;
    readAhead_ = nullptr;
    readAheadLeft_ = 0;
    return true;
  }

  void Close();

  // For tests: from now on every open of a file named `name` fails with the
  // system's error `error` (errno; on Windows a code of GetLastError), as on
  // a system short of memory or handles. Nothing fails after nullptr.
  static void RefuseOpensOf(const char* name, int error);

 private:
  // A batch opens files and makes their first reads for them.
  friend class FileBatch;

  // The open file: a descriptor on POSIX, a HANDLE on Windows.
  using NativeFile = std::intptr_t;
  // Both the failed open's descriptor and INVALID_HANDLE_VALUE.
  static constexpr NativeFile kNoFile = -1;

  // Takes `other`'s file; `other` is left closed.
  void TakeOver(ReadOnlyFile& other) noexcept {
    file_ = std::exchange(other.file_, kNoFile);
    sizeAtFirstRead_ = other.sizeAtFirstRead_;
    bytesRead_ = other.bytesRead_;
    atEnd_ = other.atEnd_;
    kindKnown_ = other.kindKnown_;
    ranOutOfHandles_ = other.ranOutOfHandles_;
    ranOutOfMemory_ = other.ranOutOfMemory_;
    onlyWhatIsCached_ = other.onlyWhatIsCached_;
    wouldWait_ = other.wouldWait_;
    readAhead_ = std::exchange(other.readAhead_, nullptr);
    readAheadLeft_ = std::exchange(other.readAheadLeft_, 0);
    readAheadEnds_ = other.readAheadEnds_;
  }
  // Takes over `file`, just opened, or keeps why there is none.
  bool Adopt(NativeFile file) {
    file_ = file;
    sizeAtFirstRead_ = 0;
    bytesRead_ = 0;
    atEnd_ = false;
    kindKnown_ = false;
    onlyWhatIsCached_ = false;
    wouldWait_ = false;
    readAhead_ = nullptr;
    readAheadLeft_ = 0;
    ranOutOfHandles_ = file == kNoFile && LastOpenRanOutOfHandles();
    ranOutOfMemory_ = file == kNoFile && LastOpenRanOutOfMemory();
    return IsOpen();
  }
  // Records the open file's kind, size and device, however they were asked:
  // yes for a regular file, which is then read; anything else reads as empty.
  bool RecordKind(bool regular, std::uint64_t size, std::uint64_t device);
  // The open of a batch failed with the system's error `error`.
  void NoteFailedOpen(int error);
  // The first `got` bytes of the file, read by a batch that asked for
  // `asked`, are handed out by the first reads.
  void TakeReadAhead(const char* bytes, std::size_t got, std::size_t asked);
  // The batch's first read would have waited for the disk.
  void NoteReadAheadWouldWait() {
    wouldWait_ = true;
    atEnd_ = true;
  }
  // Whether a read that got `got` of `capacity` bytes, with `bytesRead_`
  // already counted, was the file's last.
  bool ReadWasLast(std::size_t got, std::size_t capacity) const;

  // The system's calls, written for each platform.
  static NativeFile OpenPath(const std::string& path);
  static void CloseNative(NativeFile file);
  // What a read of the system answers instead of a count of bytes.
  static constexpr std::ptrdiff_t kReadFailed = -1;
  static constexpr std::ptrdiff_t kReadWouldWait = -2;  // only what is in memory was asked for
  // One read from the file's place: the bytes it got, or one of the above.
  std::ptrdiff_t ReadFromPlace(char* buffer, std::size_t capacity);
  bool SeekToStart();
  // Whether the open that just failed found no handle, or no memory, left.
  static bool LastOpenRanOutOfHandles();
  static bool LastOpenRanOutOfMemory();
  // The error that the test seam gives an open of the file `name`; 0 for
  // none. OpensRefused tells at no cost whether any is given.
  static bool OpensRefused();
  static int RefusalOf(std::string_view name);
  // At the first read: yes for a regular file, whose size it then keeps.
  bool IsRegularFile();
  // Whether the file lies on one of the kernel's file systems, whose files
  // tell no true size.
  bool IsKernelFile() const;

  NativeFile file_ = kNoFile;
  std::uint64_t sizeAtFirstRead_ = 0;
  std::uint64_t bytesRead_ = 0;
  bool atEnd_ = false;
  bool kindKnown_ = false;
  bool ranOutOfHandles_ = false;
  bool ranOutOfMemory_ = false;
  bool onlyWhatIsCached_ = false;
  bool wouldWait_ = false;
  // Bytes a batch read ahead, not handed out yet; the end of the file when
  // the batch's read ended it.
  const char* readAhead_ = nullptr;
  std::size_t readAheadLeft_ = 0;
  bool readAheadEnds_ = false;
};
