#pragma once
// One open listing of one folder: its entries in the platform's own order,
// unsorted, each with its name and kind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// What the walk does with an entry. Folders are directories and links to them;
// files are regular files, links to them and dangling links (which simply fail
// to open). FIFOs, sockets and devices are passed over: reading them can block
// for ever or never end. (Windows lists no such kinds; a file that opens as
// anything but a disk file is turned away when it is opened.) An entry whose
// kind the system had no memory to tell may be either: it is neither taken for
// a file nor passed over, which would lose a folder without a word.
enum class EntryKind { File, Folder, PassedOver, Untold };

// Tells one folder from another however it was reached (through links too):
// device and inode on POSIX, volume serial number and file index on Windows.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

template <>
struct std::hash<FolderId> {
  std::size_t operator()(const FolderId& id) const noexcept {
    return std::hash<std::uint64_t>()(id.inode * 31 + id.device);
  }
};

struct HeldEntry;

class FolderListing {
 public:
  FolderListing() = default;
  FolderListing(FolderListing&& other) noexcept { TakeOver(other); }
  FolderListing& operator=(FolderListing&& other) noexcept {
    if (this != &other) {
      CloseListing(*this);
      TakeOver(other);
    }
    return *this;
  }
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing() { CloseListing(*this); }

  bool IsOpen() const { return dir_ != nullptr; }
  // Released by ReleaseListing: closed, but its folder and place are known.
  bool IsReleased() const { return released_; }
  // The system's reason why the open failed, such as "No such file or directory".
  std::string FailureReason() const;
  // The open, or a later read of the entries, failed because the process or
  // the system had no handle, or no memory, left.
  bool RanOutOfHandles() const;
  bool RanOutOfMemory() const;
  // Read on first use on Windows, where it costs a further open.
  FolderId Identity() const;

 private:
  friend class ReadOnlyFile;
  friend FolderListing OpenListing(const std::string& folder);
  friend FolderListing OpenEntryListing(const FolderListing& parent);
  friend bool NextEntry(FolderListing& listing);
  friend std::string_view EntryName(const FolderListing& listing);
  friend EntryKind KindOfEntry(const FolderListing& listing);
#ifndef _WIN32
  // For tests: from now on the look at what an entry named `name` is (where a
  // link leads, or what a listing did not tell) fails with errno `error`, as
  // on a system short of memory. Nothing fails after nullptr.
  void RefuseKindsOf(const char* name, int error);
#endif
  friend bool EntryMayLeadBack(const FolderListing& listing);
  friend void CloseListing(FolderListing& listing);
  friend FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name);
  friend void ReleaseListing(FolderListing& listing);
  friend bool ResumeListing(FolderListing& released, FolderListing reopened);
  friend bool CrossesIntoKernelFileSystem(const FolderListing& parent, const FolderListing& child);
  friend bool LiesOnKernelFileSystem(const FolderListing& folder);
  friend bool EntryIsLink(const FolderListing& listing);
  friend bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held);

#ifdef _WIN32
  // The listing of a folder given in the form of the W calls; an empty form
  // (the folder text could not be resolved) fails with `error`.
  static FolderListing OfWin32Path(std::wstring folder, unsigned long error);
  // The current entry's path in that form, made from its UTF-16 name, so that
  // names the code page cannot spell open too.
  std::wstring CurrentEntryPath() const;
#else
  // Takes over `fd`, an open folder, or keeps the reason why there is none.
  static FolderListing OfOpenFolder(int fd);
  // The current entry opened relative to this folder with the open flags
  // `flags`: a descriptor, or -1.
  int OpenCurrentEntry(int flags) const;
#endif

  // Takes `other`'s listing; `other` is left closed.
  void TakeOver(FolderListing& other) noexcept {
    dir_ = std::exchange(other.dir_, nullptr);
    current_ = std::exchange(other.current_, nullptr);
    error_ = other.error_;
    identity_ = other.identity_;
    place_ = other.place_;
    released_ = other.released_;
  }

  void* dir_ = nullptr;  // the platform's open listing
  const void* current_ = nullptr;
  int error_ = 0;              // why the open failed: errno, or GetLastError() on Windows
  mutable FolderId identity_;  // none yet: no folder has inode or file index 0
  // Where the listing stands: the system's offset after the last entry on
  // POSIX, the number of entries delivered on Windows.
  std::uint64_t place_ = 0;
  bool released_ = false;
};

// An empty folder text lists the current folder.
FolderListing OpenListing(const std::string& folder);
// The current entry of `parent`, a folder, opened for listing where it lies:
// no path is resolved again, so the depth of a tree costs nothing and has no
// limit.
FolderListing OpenEntryListing(const FolderListing& parent);
// Yes with a new current entry; no at the end of the listing or on an error,
// which ends the listing as if it were complete (RanOutOfHandles and
// RanOutOfMemory tell the errors that are not). "." and ".." come through.
bool NextEntry(FolderListing& listing);
std::string_view EntryName(const FolderListing& listing);
EntryKind KindOfEntry(const FolderListing& listing);
#ifndef _WIN32
// For tests: from now on the look at what an entry named `name` is (where a
// link leads, or what a listing did not tell) fails with errno `error`, as
// on a system short of memory. Nothing fails after nullptr.
void RefuseKindsOf(const char* name, int error);
#endif
// Whether the current entry, a folder, may be one of the folders above it:
// on POSIX any folder may (links, bind mounts), on Windows only a junction or
// a folder link. The walk asks for identities only then.
bool EntryMayLeadBack(const FolderListing& listing);
void CloseListing(FolderListing& listing);
// The folder `name` in `parent` ("..", or an entry's name), opened where it
// lies.
FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name);

// A deep tree would need one open listing per level, more than the process may
// hold. The walk keeps at most this many open, releasing the shallowest and
// resuming it on the way back up. On POSIX the soft limit on open files is
// raised to the hard one first.
std::size_t FolderListingBudget();
// Closes the listing but keeps its identity and place; the next entries come
// after ResumeListing.
void ReleaseListing(FolderListing& listing);
// Goes on with a released listing in `reopened`, the same folder opened
// afresh, after the entry it delivered last. No when `reopened` is another
// folder, or did not open; the listing then stays released and delivers no
// more entries.
bool ResumeListing(FolderListing& released, FolderListing reopened);

// `child`, a folder opened in `parent`, lies on one of the kernel's virtual
// file systems (/proc, /sys, /dev and their kind) and `parent` does not lie on
// the same one: such folders hold no file a person searches for, and walking
// them never ends. Never on Windows.
bool CrossesIntoKernelFileSystem(const FolderListing& parent, const FolderListing& child);
// `folder` lies on one of them. Never on Windows.
bool LiesOnKernelFileSystem(const FolderListing& folder);
// The current entry is a symbolic link (on Windows: a junction or folder link).
bool EntryIsLink(const FolderListing& listing);

// The current entry of a listing, held so that another thread can open it
// after the walk has moved on or closed the listing.
struct HeldEntry {
#ifdef _WIN32
  std::wstring path;
#else
  // A descriptor of the folder's own, closed with the last entry let go.
  std::shared_ptr<const int> folder;
  std::string name;
#endif
  // No once let go on POSIX, where the hold is an open folder.
  bool IsHeld() const {
#ifdef _WIN32
    return !path.empty();
#else
    return folder != nullptr;
#endif
  }
  // After the open: the folder need not stay open for it.
  void LetGo() {
#ifndef _WIN32
    folder.reset();
#endif
  }
};

// Fills `held` with the current entry, reusing its buffers. No when no handle
// was left to hold the folder by.
bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held);
