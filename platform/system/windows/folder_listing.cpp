#include "platform/system/folder_listing.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/system/windows/wide_text.h"

namespace {

// What dir_ points to: the search and the entry it delivered last.
struct Win32Listing {
  HANDLE search = INVALID_HANDLE_VALUE;  // none when the folder holds no entry
  bool entryPending = false;             // the open delivered the first entry
  std::wstring folder;                   // in the form of the W calls
  WIN32_FIND_DATAW entry{};
  std::string name;  // the entry's name in UTF-8
};

// The folder's volume and file index: the same however the folder was reached,
// through a junction or a folder link too.
std::optional<FolderId> IdentityOf(const std::wstring& folder, DWORD& error) {
  // Backup semantics let CreateFileW open a folder; no access right is needed
  // to read its identity.
  const HANDLE handle =
      CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  error = known ? 0 : GetLastError();
  CloseHandle(handle);
  if (!known) {
    return std::nullopt;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
    return std::nullopt;
  }
  return FolderId{
      information.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

// For a folder that lists but whose identity cannot be read: one that no other
// folder has, so that it is never taken for a loop and its files are searched.
FolderId UnmatchedIdentity() {
  static std::atomic<std::uint64_t> next{0};
  return FolderId{~std::uint64_t{0}, next++};
}

}  // namespace

std::string FolderListing::FailureReason() const {
  return error_ ? SystemMessageOf(static_cast<DWORD>(error_)) : "";
}

bool FolderListing::RanOutOfHandles() const {
  return error_ == ERROR_TOO_MANY_OPEN_FILES || error_ == ERROR_NO_SYSTEM_RESOURCES;
}

bool FolderListing::RanOutOfMemory() const {
  return error_ == ERROR_NOT_ENOUGH_MEMORY || error_ == ERROR_OUTOFMEMORY;
}

FolderListing FolderListing::OfWin32Path(std::wstring folder, unsigned long error) {
  FolderListing listing;
  if (folder.empty()) {
    listing.error_ = static_cast<int>(error);
    return listing;
  }
  auto state = std::make_unique<Win32Listing>();
  state->folder = std::move(folder);
  const std::wstring pattern = JoinWin32Path(state->folder, L"*");
  state->search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->search != INVALID_HANDLE_VALUE) {
    state->entryPending = true;
  } else {
    const DWORD searchError = GetLastError();
    if (searchError != ERROR_FILE_NOT_FOUND) {
      listing.error_ = static_cast<int>(searchError);
      return listing;
    }
    // Only a folder that exists and holds no entry at all (a drive root)
    // opens empty; its identity tells it from a missing one.
    DWORD identityError = 0;
    const std::optional<FolderId> identity = IdentityOf(state->folder, identityError);
    if (!identity) {
      listing.error_ = static_cast<int>(identityError);
      return listing;
    }
    listing.identity_ = *identity;
  }
  listing.dir_ = state.release();
  return listing;
}

FolderId FolderListing::Identity() const {
  const auto* state = static_cast<const Win32Listing*>(dir_);
  if (identity_ == FolderId() && state != nullptr) {
    DWORD error = 0;
    identity_ = IdentityOf(state->folder, error).value_or(UnmatchedIdentity());
  }
  return identity_;
}

std::wstring FolderListing::CurrentEntryPath() const {
  const auto* state = static_cast<const Win32Listing*>(dir_);
  if (state == nullptr || current_ == nullptr) {
    return {};
  }
  return JoinWin32Path(state->folder, state->entry.cFileName);
}

bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held) {
  held.path = listing.CurrentEntryPath();
  return !held.path.empty();
}

FolderListing OpenListing(const std::string& folder) {
  std::wstring path = Win32PathOf(folder);
  const DWORD error = path.empty() ? GetLastError() : 0;
  return FolderListing::OfWin32Path(std::move(path), error ? error : ERROR_BAD_PATHNAME);
}

FolderListing OpenEntryListing(const FolderListing& parent) {
  return FolderListing::OfWin32Path(parent.CurrentEntryPath(), ERROR_FILE_NOT_FOUND);
}

bool NextEntry(FolderListing& listing) {
  auto* state = static_cast<Win32Listing*>(listing.dir_);
  listing.current_ = nullptr;
  if (state == nullptr || state->search == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (state->entryPending) {
    state->entryPending = false;
  } else if (!FindNextFileW(state->search, &state->entry)) {
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
      listing.error_ = static_cast<int>(error);
    }
    return false;
  }
  state->name = Utf8Of(state->entry.cFileName);
  listing.current_ = &state->entry;
  ++listing.place_;
  return true;
}

std::string_view EntryName(const FolderListing& listing) {
  if (listing.current_ == nullptr) {
    return "";
  }
  return static_cast<const Win32Listing*>(listing.dir_)->name;
}

EntryKind KindOfEntry(const FolderListing& listing) {
  const auto* entry = static_cast<const WIN32_FIND_DATAW*>(listing.current_);
  if (entry == nullptr) {
    return EntryKind::PassedOver;
  }
  // Junctions and links to folders carry the folder mark too, and are walked
  // like folders; the identity guards against loops.
  return (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

bool EntryMayLeadBack(const FolderListing& listing) {
  const auto* entry = static_cast<const WIN32_FIND_DATAW*>(listing.current_);
  return entry != nullptr && (entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void CloseListing(FolderListing& listing) {
  auto* state = static_cast<Win32Listing*>(listing.dir_);
  if (state != nullptr) {
    if (state->search != INVALID_HANDLE_VALUE) {
      FindClose(state->search);
    }
    delete state;
    listing.dir_ = nullptr;
  }
  listing.current_ = nullptr;
}

FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name) {
  const auto* state = static_cast<const Win32Listing*>(parent.dir_);
  if (state == nullptr) {
    return FolderListing::OfWin32Path({}, ERROR_PATH_NOT_FOUND);
  }
  return FolderListing::OfWin32Path(JoinWin32Path(state->folder, Utf16Of(name)),
                                    ERROR_PATH_NOT_FOUND);
}

std::size_t FolderListingBudget() {
  // Windows sets no small limit on open handles, and a path of at most 32,767
  // characters bounds the depth.
  return SIZE_MAX;
}

void ReleaseListing(FolderListing& listing) {
  listing.Identity();  // read while the folder is known, to check the resumed one
  CloseListing(listing);
  listing.released_ = true;
}

bool ResumeListing(FolderListing& released, FolderListing reopened) {
  if (!released.released_ || !reopened.IsOpen() || reopened.Identity() != released.Identity()) {
    return false;
  }
  // A search cannot be placed; the entries already delivered are listed again
  // and passed over.
  const std::uint64_t delivered = released.place_;
  released.dir_ = std::exchange(reopened.dir_, nullptr);
  released.released_ = false;
  released.place_ = 0;
  while (released.place_ < delivered && NextEntry(released)) {
  }
  released.current_ = nullptr;
  return true;
}

bool CrossesIntoKernelFileSystem(const FolderListing&, const FolderListing&) {
  return false;
}

bool LiesOnKernelFileSystem(const FolderListing&) {
  return false;
}

bool EntryIsLink(const FolderListing& listing) {
  return EntryMayLeadBack(listing);
}
