#include "platform/system/read_only_file.h"

#include <windows.h>

#include <cstdint>
#include <utility>

#include "platform/system/folder_listing.h"
#include "platform/system/windows/listing_state.h"
#include "platform/system/windows/wide_text.h"

namespace {

std::intptr_t NativeOf(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

HANDLE HandleOf(std::intptr_t file) {
  return reinterpret_cast<HANDLE>(file);
}

// Read access only, and others may go on reading, writing and deleting the
// file while it is searched.
std::intptr_t OpenForReading(const std::wstring& path) {
  if (path.empty()) {
    return NativeOf(INVALID_HANDLE_VALUE);
  }
  return NativeOf(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// The file's folder is resolved like a root folder text, its name is joined as
// it stands: a name such as "aux.txt" is then no device.
std::wstring Win32FilePathOf(const std::string& path) {
  const std::string::size_type last = path.find_last_of("\\/");
  if (last == std::string::npos) {
    return Win32PathOf(path);
  }
  const std::wstring folder = Win32PathOf(std::string_view(path).substr(0, last + 1));
  if (folder.empty()) {
    return {};
  }
  return JoinWin32Path(folder, Utf16Of(std::string_view(path).substr(last + 1)));
}

// Fails as the system would when the test seam refuses opens of `name`.
bool Refused(int error) {
  if (error == 0) {
    return false;
  }
  SetLastError(static_cast<DWORD>(error));
  return true;
}

}  // namespace

ReadOnlyFile::NativeFile ReadOnlyFile::OpenPath(const std::string& path) {
  if (OpensRefused() && Refused(RefusalOf(path.substr(path.find_last_of("\\/") + 1)))) {
    return kNoFile;
  }
  return OpenForReading(Win32FilePathOf(path));
}

bool ReadOnlyFile::OpenEntry(const FolderListing& folder) {
  Close();
  if (OpensRefused() && Refused(RefusalOf(EntryName(folder)))) {
    return Adopt(kNoFile);
  }
  return Adopt(OpenForReading(CurrentEntryPath(folder)));
}

bool ReadOnlyFile::OpenHeld(const HeldEntry& entry) {
  Close();
  if (OpensRefused() && Refused(RefusalOf(entry.name))) {
    return Adopt(kNoFile);
  }
  return Adopt(OpenForReading(entry.hold->path));
}

void ReadOnlyFile::CloseNative(NativeFile file) {
  CloseHandle(HandleOf(file));
}

bool ReadOnlyFile::CanReadOnlyWhatIsCached() {
  return false;
}

bool ReadOnlyFile::SeekToStart() {
  LARGE_INTEGER start{};
  return SetFilePointerEx(HandleOf(file_), start, nullptr, FILE_BEGIN) != 0;
}

// As for a folder's listing: the system's resources are its handles.
bool ReadOnlyFile::LastOpenRanOutOfHandles() {
  const DWORD error = GetLastError();
  return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES;
}

bool ReadOnlyFile::LastOpenRanOutOfMemory() {
  const DWORD error = GetLastError();
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

bool ReadOnlyFile::IsRegularFile() {
  const HANDLE handle = HandleOf(file_);
  // Pipes, consoles and devices (a FIFO below Wine's drives opens as a pipe)
  // could block or never end.
  LARGE_INTEGER size;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
    return false;
  }
  kindKnown_ = true;
  sizeAtFirstRead_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

bool ReadOnlyFile::IsKernelFile() const {
  return false;  // every file tells its true size
}

std::ptrdiff_t ReadOnlyFile::ReadFromPlace(char* buffer, std::size_t capacity) {
  if (onlyWhatIsCached_) {
    return kReadWouldWait;  // no read here can tell what is in memory
  }
  DWORD got = 0;
  if (!ReadFile(HandleOf(file_), buffer, static_cast<DWORD>(capacity), &got, nullptr)) {
    return kReadFailed;
  }
  return static_cast<std::ptrdiff_t>(got);
}
