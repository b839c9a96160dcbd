/*
 * Converts text between UTF-8 and UTF-16 for the Win32 calls, turns folder texts into full "\\?\"
 * paths, joins entry names onto them, and reads system error messages. Each conversion first
 * measures with a null buffer, then fills a buffer of exactly that size.
 */
#include "platform/system/windows/wide_text.h"

#include <windows.h>

#include <algorithm>

std::wstring Utf16Of(std::string_view utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  // With no buffer the call returns the number of UTF-16 units needed; the input length is passed
  // explicitly, so no terminator is counted or written.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Utf8Of(std::wstring_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf16.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

namespace {

bool IsLiteralPath(std::wstring_view path) {
  // "\\?\" and "\\.\" paths go to the system as they are.
  return path.size() >= 4 && path[0] == L'\\' && path[1] == L'\\' &&
         (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\';
}

bool IsDriveAlone(std::wstring_view path) {
  return path.size() == 2 && path[1] == L':';
}

}  // namespace

std::wstring Win32PathOf(std::string_view folder) {
  std::wstring text = Utf16Of(folder);
  // Slashes become backslashes before the prefix test, because a "\\?\" path is passed on as it
  // stands.
  std::replace(text.begin(), text.end(), L'/', L'\\');
  if (IsLiteralPath(text)) {
    return text;
  }
  // An empty text becomes ".", which GetFullPathNameW resolves to the current folder.
  if (text.empty()) {
    text = L".";
  } else if (IsDriveAlone(text)) {
    text.push_back(L'\\');  // "C:" is drive C's root, not its current folder
  }
  // The first call gives the size including the terminator and the second the length without it,
  // so a result not below the buffer size is treated as failure.
  DWORD length = GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    return {};
  }
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(text.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    return {};
  }
  full.resize(length);
  if (IsLiteralPath(full)) {
    return full;
  }
  // A share "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  return L"\\\\?\\" + full;
}

std::wstring JoinWin32Path(const std::wstring& folder, std::wstring_view name) {
  std::wstring path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (!folder.empty() && folder.back() != L'\\') {
    path.push_back(L'\\');
  }
  path.append(name);
  return path;
}

std::string SystemMessageOf(unsigned long error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // Without a system message the number is shown instead, so error 5 gives "error 5".
  if (length == 0 || message == nullptr) {
    return "error " + std::to_string(error);
  }
  std::wstring_view text(message, length);
  // FormatMessageW ends its text with a line end, which is cut off here.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  std::string utf8 = Utf8Of(text);
  // The view points into the system-allocated buffer, so LocalFree must come only after the text
  // has been copied into utf8.
  LocalFree(message);
  return utf8;
}
