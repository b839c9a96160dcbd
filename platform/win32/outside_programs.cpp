#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/outside_programs.h"
#include "platform/win32/launch_program.h"
#include "platform/win32/wide_text.h"

namespace {

constexpr char kTextViewer[] = "notepad.exe";
constexpr char kFileBrowser[] = "explorer.exe";
constexpr char kSelectSwitch[] = "/Select,";

// The working folder for the Win32 calls: none when the text is empty, so
// that the program starts in this process's current folder.
const wchar_t* FolderOrNone(const std::wstring& folder) {
  return folder.empty() ? nullptr : folder.c_str();
}

bool StartProcess(const std::wstring& commandLine, const std::wstring& folder) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets a copy.
  std::wstring writable = commandLine;
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, FolderOrNone(folder), &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The shell finds programs that CreateProcessW does not, such as those
// registered under App Paths.
void StartThroughShell(const std::wstring& program, const std::wstring& parameter,
                       const std::wstring& folder) {
  SHELLEXECUTEINFOW execute = {};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.lpVerb = L"";
  execute.lpFile = program.c_str();
  execute.lpParameters = parameter.c_str();
  execute.lpDirectory = FolderOrNone(folder);
  execute.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&execute) && execute.hProcess != nullptr) {
    CloseHandle(execute.hProcess);
  }
}

// A search of the current folder gives relative paths, which name their file
// from this process's current folder; the program runs in the file's folder,
// so both become full paths. Other paths stay exactly as the search formed
// them.
bool IsRelative(const std::string& path) {
  return !path.empty() && path[0] != '\\' && path[0] != '/' && (path.size() < 2 || path[1] != ':');
}

std::string FullPathOf(const std::string& path) {
  const std::wstring relative = Utf16Of(path);
  std::wstring full(GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr), L'\0');
  if (full.empty()) {
    return path;
  }
  full.resize(
      GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return Utf8Of(full);
}

struct FileAndFolder {
  std::string path;
  std::string folder;
};

FileAndFolder Resolved(const std::string& path, const std::string& folder) {
  if (!IsRelative(path)) {
    return {path, folder};
  }
  return {FullPathOf(path), folder.empty() ? folder : FullPathOf(folder)};
}

}  // namespace

ProgramStart TextViewerStart(const std::string& path, const std::string& workingFolder) {
  const FileAndFolder file = Resolved(path, workingFolder);
  return {kTextViewer, file.path, file.folder};
}

ProgramStart FileBrowserStart(const std::string& path, const std::string& workingFolder) {
  const FileAndFolder file = Resolved(path, workingFolder);
  // The file browser splits its arguments at commas; a path that holds one
  // is taken whole only in quotes. Blanks it keeps in the path.
  const bool hasComma = file.path.find(',') != std::string::npos;
  return {kFileBrowser, kSelectSwitch + (hasComma ? '"' + file.path + '"' : file.path),
          file.folder};
}

std::string CommandLineOf(const ProgramStart& start) {
  std::string commandLine = '"' + start.program + '"';
  if (!start.parameter.empty()) {
    commandLine += ' ' + start.parameter;
  }
  return commandLine;
}

void LaunchProgram(const ProgramStart& start) {
  const std::wstring folder = Utf16Of(start.workingFolder);
  if (!StartProcess(Utf16Of(CommandLineOf(start)), folder)) {
    StartThroughShell(Utf16Of(start.program), Utf16Of(start.parameter), folder);
  }
}

void OpenInTextViewer(const std::string& path, const std::string& workingFolder) {
  LaunchProgram(TextViewerStart(path, workingFolder));
}

void ShowInFileBrowser(const std::string& path, const std::string& workingFolder) {
  LaunchProgram(FileBrowserStart(path, workingFolder));
}
