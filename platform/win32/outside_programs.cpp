#include <windows.h>

#include <shellapi.h>

#include <string>

#include "platform/outside_programs.h"
#include "platform/win32/launch_program.h"

namespace {

constexpr char kTextViewer[] = "notepad.exe";
constexpr char kFileBrowser[] = "explorer.exe";
constexpr char kSelectSwitch[] = "/Select,";

std::wstring WideText(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int size = static_cast<int>(utf8.size());
  std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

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

}  // namespace

ProgramStart TextViewerStart(const std::string& path) {
  return {kTextViewer, path};
}

ProgramStart FileBrowserStart(const std::string& path) {
  // The file browser splits its arguments at commas; a path that holds one
  // is taken whole only in quotes. Blanks it keeps in the path.
  if (path.find(',') != std::string::npos) {
    return {kFileBrowser, kSelectSwitch + ('"' + path + '"')};
  }
  return {kFileBrowser, kSelectSwitch + path};
}

std::string CommandLineOf(const ProgramStart& start) {
  std::string commandLine = '"' + start.program + '"';
  if (!start.parameter.empty()) {
    commandLine += ' ' + start.parameter;
  }
  return commandLine;
}

void LaunchProgram(const ProgramStart& start, const std::string& workingFolder) {
  const std::wstring folder = WideText(workingFolder);
  if (!StartProcess(WideText(CommandLineOf(start)), folder)) {
    StartThroughShell(WideText(start.program), WideText(start.parameter), folder);
  }
}

void OpenInTextViewer(const std::string& path, const std::string& workingFolder) {
  LaunchProgram(TextViewerStart(path), workingFolder);
}

void ShowInFileBrowser(const std::string& path, const std::string& workingFolder) {
  LaunchProgram(FileBrowserStart(path), workingFolder);
}
