#pragma once
// One open listing of one folder: its entries in the platform's own order,
// unsorted, each with its name and kind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

class ListingsAhead;

class FolderListing {
 public:
  // What the platform holds of an open listing: its handle and the entry it
  // delivered last (posix/listing_state.h, windows/listing_state.h).
  struct State;
  struct CloseState {
    void operator()(State* state) const noexcept;
  };
  using OwnedState = std::unique_ptr<State, CloseState>;

  FolderListing() = default;
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  bool IsOpen() const { return state_ != nullptr; }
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

  // The rest is for the platform's own calls, which alone know State.

  // The listing open in `state`, of the folder `identity` (none yet where it
  // is read on first use).
  static FolderListing Opened(OwnedState state, FolderId identity);
  // A listing that did not open, for the system's error `error` (errno, or
  // GetLastError() on Windows).
  static FolderListing Failed(int error);
  State* OpenState() const { return state_.get(); }
  // A read of the entries failed with `error`, which ends the listing.
  void NoteReadFailed(int error) { error_ = error; }
  // Where the listing stands after the entry it delivered last: the system's
  // offset on POSIX, the number of entries delivered on Windows.
  std::uint64_t Place() const { return place_; }
  void NoteDelivered(std::uint64_t place) { place_ = place; }

 private:
  // What every platform's listing does alike (platform/system/listing_rules.h).
  friend class ListingRules;

  OwnedState state_;
  int error_ = 0;              // why the open or a read failed: errno, or GetLastError() on Windows
  mutable FolderId identity_;  // none yet: no folder has inode or file index 0
  std::uint64_t place_ = 0;
  bool released_ = false;
  // Whether the folder lies on a share, once asked, and its subfolders
  // listed ahead of the walk there, which list relative to state_ and so go
  // before it.
  bool onAShare_ = false;
  bool askedWhereItLies_ = false;
  std::unique_ptr<ListingsAhead> ahead_;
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
// For tests: from now on the look at what an entry named `name` is (where a
// link leads, or what a listing did not tell) fails with errno `error`, as
// on a system short of memory. Nothing fails after nullptr. Windows, which
// lists every kind, has no such look.
void RefuseKindsOf(const char* name, int error);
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
  // What the platform holds to open it by: on POSIX a descriptor of the
  // folder's own, shared by its entries and closed with the last let go; on
  // Windows the entry's path in the form of the W calls.
  struct Hold;
  std::shared_ptr<const Hold> hold;
  std::string name;  // in UTF-8

  // No once let go on POSIX, where the hold is an open folder.
  bool IsHeld() const { return hold != nullptr; }
  // After the open: the folder need not stay open for it. A hold that holds
  // nothing open (Windows') stays.
  void LetGo();
};

// Fills `held` with the current entry, reusing its buffers. No when no handle
// was left to hold the folder by.
bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held);
