#pragma once
// Files at paths beyond MAX_PATH for the Windows tests: made and removed in
// the "\\?\" form, which the system takes at any length.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

// A path of `length` UTF-16 units below `root`: folders of long names (blanks
// and an umlaut in them), and a file name of about 20.
inline std::wstring PathOfLength(const std::wstring& root, std::size_t length) {
  constexpr std::size_t kFolderName = 100;
  constexpr std::size_t kFileName = 20;
  std::wstring path = root;
  int level = 0;
  while (path.size() + 1 + kFileName < length) {
    std::wstring name = L"Ordner \u00e4 " + std::to_wstring(++level) + L" ";
    name.resize(std::min(kFolderName, length - kFileName - path.size() - 1), L'o');
    path += L"\\" + name;
  }
  std::wstring file = L"\\Datei ";
  file.resize(length - path.size() - 4, L'd');
  return path + file + L".txt";
}

// Makes the file at a full path, and the folders on its way from `below` on,
// with the given content; false when it cannot.
inline bool MakeLongFile(const std::wstring& below, const std::wstring& path,
                         const std::string& content) {
  for (std::size_t end = below.size(); end != std::wstring::npos; end = path.find(L'\\', end + 1)) {
    CreateDirectoryW((L"\\\\?\\" + path.substr(0, end)).c_str(), nullptr);
  }
  HANDLE file = CreateFileW((L"\\\\?\\" + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const bool wrote =
      WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
      written == content.size();
  CloseHandle(file);
  return wrote;
}

// Removes a folder tree given by its full path, depth first.
inline void RemoveLongTree(const std::wstring& folder) {
  const std::wstring literal = L"\\\\?\\" + folder;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((literal + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") {
        continue;
      }
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveLongTree(folder + L"\\" + name);
      } else {
        DeleteFileW((literal + L"\\" + name).c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(literal.c_str());
}

// The file or folder that a path names, by its volume and index.
inline std::optional<std::pair<DWORD, ULONGLONG>> Identity(const std::wstring& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = GetFileInformationByHandle(handle, &information);
  CloseHandle(handle);
  if (!known) {
    return std::nullopt;
  }
  return std::make_pair(information.dwVolumeSerialNumber,
                        (ULONGLONG{information.nFileIndexHigh} << 32) | information.nFileIndexLow);
}
