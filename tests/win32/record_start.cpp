// Stands in for an outside program: writes the command line it was started
// with and its current folder, in UTF-8, one per line, into the file that the
// environment variable VARIMO_START_RECORD names, and ends.
#include <windows.h>

#include <string>

namespace {

std::string Utf8Text(const std::wstring& wide) {
  const int size = static_cast<int>(wide.size());
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

}  // namespace

int main() {
  wchar_t record[MAX_PATH];
  if (GetEnvironmentVariableW(L"VARIMO_START_RECORD", record, MAX_PATH) == 0) {
    return 1;
  }
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  const std::string text = Utf8Text(GetCommandLineW()) + '\n' + Utf8Text(folder) + '\n';

  // Written aside and renamed, so that the test never reads half a record.
  const std::wstring partial = std::wstring(record) + L".part";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
