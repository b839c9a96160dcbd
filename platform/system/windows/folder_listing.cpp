#include "platform/system/folder_listing.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/system/listing_calls.h"
#include "platform/system/windows/listing_state.h"
#include "platform/system/windows/wide_text.h"

namespace {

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

// The listing of a folder given in the form of the W calls; an empty form
// (the folder text could not be resolved) fails with `error`.
FolderListing ListingOfWin32Path(std::wstring folder, DWORD error) {
  if (folder.empty()) {
    return FolderListing::Failed(static_cast<int>(error));
  }
  FolderListing::OwnedState state(new FolderListing::State);
  state->folder = std::move(folder);
  const std::wstring pattern = JoinWin32Path(state->folder, L"*");
  state->search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &state->entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (state->search != INVALID_HANDLE_VALUE) {
    state->entryPending = true;
    return FolderListing::Opened(std::move(state), {});
  }
  const DWORD searchError = GetLastError();
  if (searchError != ERROR_FILE_NOT_FOUND) {
    return FolderListing::Failed(static_cast<int>(searchError));
  }
  // Only a folder that exists and holds no entry at all (a drive root)
  // opens empty; its identity tells it from a missing one.
  DWORD identityError = 0;
  const std::optional<FolderId> identity = IdentityOf(state->folder, identityError);
  if (!identity) {
    return FolderListing::Failed(static_cast<int>(identityError));
  }
  return FolderListing::Opened(std::move(state), *identity);
}

const WIN32_FIND_DATAW* CurrentOf(const FolderListing& listing) {
  const FolderListing::State* state = listing.OpenState();
  return state != nullptr && state->hasCurrent ? &state->entry : nullptr;
}

}  // namespace

void FolderListing::CloseState::operator()(State* state) const noexcept {
  if (state->search != INVALID_HANDLE_VALUE) {
    FindClose(state->search);
  }
  delete state;
}

void HeldEntry::LetGo() {
  // The path holds nothing open.
}

std::string FolderListing::FailureReason() const {
  return error_ ? SystemMessageOf(static_cast<DWORD>(error_)) : "";
}

bool FolderListing::RanOutOfHandles() const {
  return error_ == ERROR_TOO_MANY_OPEN_FILES || error_ == ERROR_NO_SYSTEM_RESOURCES;
}

bool FolderListing::RanOutOfMemory() const {
  return error_ == ERROR_NOT_ENOUGH_MEMORY || error_ == ERROR_OUTOFMEMORY;
}

FolderId IdentityOfOpen(const FolderListing::State& state) {
  DWORD error = 0;
  return IdentityOf(state.folder, error).value_or(UnmatchedIdentity());
}

std::wstring CurrentEntryPath(const FolderListing& listing) {
  const WIN32_FIND_DATAW* entry = CurrentOf(listing);
  if (entry == nullptr) {
    return {};
  }
  return JoinWin32Path(listing.OpenState()->folder, entry->cFileName);
}

bool HoldCurrentEntry(const FolderListing& listing, HeldEntry& held) {
  std::wstring path = CurrentEntryPath(listing);
  if (path.empty()) {
    held.hold.reset();
    return false;
  }
  held.hold = std::make_shared<const HeldEntry::Hold>(HeldEntry::Hold{std::move(path)});
  held.name = listing.OpenState()->name;
  return true;
}

FolderListing OpenListing(const std::string& folder) {
  std::wstring path = Win32PathOf(folder);
  const DWORD error = path.empty() ? GetLastError() : 0;
  return ListingOfWin32Path(std::move(path), error ? error : ERROR_BAD_PATHNAME);
}

FolderListing OpenCurrentEntry(const FolderListing& parent) {
  return ListingOfWin32Path(CurrentEntryPath(parent), ERROR_FILE_NOT_FOUND);
}

bool NextEntry(FolderListing& listing) {
  FolderListing::State* state = listing.OpenState();
  if (state == nullptr) {
    return false;
  }
  state->hasCurrent = false;
  if (state->search == INVALID_HANDLE_VALUE) {
    return false;
  }
  if (state->entryPending) {
    state->entryPending = false;
  } else if (!FindNextFileW(state->search, &state->entry)) {
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
      listing.NoteReadFailed(static_cast<int>(error));
    }
    return false;
  }
  state->name = Utf8Of(state->entry.cFileName);
  state->hasCurrent = true;
  listing.NoteDelivered(listing.Place() + 1);
  return true;
}

bool GoOnAfter(FolderListing& reopened, std::uint64_t place) {
  // A search cannot be placed; the entries already delivered are listed again
  // and passed over.
  while (reopened.Place() < place && NextEntry(reopened)) {
  }
  reopened.OpenState()->hasCurrent = false;
  return true;
}

std::string_view EntryName(const FolderListing& listing) {
  if (CurrentOf(listing) == nullptr) {
    return "";
  }
  return listing.OpenState()->name;
}

EntryKind KindOfEntry(const FolderListing& listing) {
  const WIN32_FIND_DATAW* entry = CurrentOf(listing);
  if (entry == nullptr) {
    return EntryKind::PassedOver;
  }
  // Junctions and links to folders carry the folder mark too, and are walked
  // like folders; the identity guards against loops.
  return (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File;
}

void RefuseKindsOf(const char*, int) {}

bool EntryMayLeadBack(const FolderListing& listing) {
  const WIN32_FIND_DATAW* entry = CurrentOf(listing);
  return entry != nullptr && (entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FolderListing OpenNamedListing(const FolderListing& parent, const std::string& name) {
  const FolderListing::State* state = parent.OpenState();
  if (state == nullptr) {
    return ListingOfWin32Path({}, ERROR_PATH_NOT_FOUND);
  }
  return ListingOfWin32Path(JoinWin32Path(state->folder, Utf16Of(name)), ERROR_PATH_NOT_FOUND);
}

std::size_t FolderListingBudget() {
  // Windows sets no small limit on open handles, and a path of at most 32,767
  // characters bounds the depth.
  return SIZE_MAX;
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
