#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/system/outside_programs.h"
#include "platform/system/windows/launch_program.h"
#include "platform/system/windows/wide_text.h"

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
// so both become full paths. They are joined with the current folder here:
// the system's own resolution would take "aux.txt" for a device and drop a
// last dot or blank.
bool IsRelative(const std::string& path) {
  return !path.empty() && path[0] != '\\' && path[0] != '/' && (path.size() < 2 || path[1] != ':');
}

std::string CurrentFolder() {
  std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return Utf8Of(folder);
}

std::string JoinedWithCurrentFolder(const std::string& path) {
  std::string folder = CurrentFolder();
  if (!folder.empty() && folder.back() != '\\') {
    folder.push_back('\\');
  }
  return folder + path;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// "\\?\" and "\\.\" paths reach the system as they are.
bool IsLiteralPath(const std::string& path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == '?' || path[2] == '.') && IsSeparator(path[3]);
}

std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find_first_of("\\/", start);
    if (end == std::string::npos) {
      end = path.size();
    }
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// The names that the system reserves for devices in every folder, also with
// an extension ("aux.txt") or blanks before it.
bool IsDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') {
    base.pop_back();
  }
  for (char& c : base) {
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

// Whether the system, given the plain path, would open another file or none:
// it drops a last dot or blank of a name, takes a device name for the device,
// and stops at MAX_PATH.
bool PlainPathChangesTheFile(const std::string& fullPath) {
  if (Utf16Of(fullPath).size() >= MAX_PATH) {
    return true;
  }
  for (const std::string& name : NamesOf(fullPath)) {
    if (name == "." || name == ".." || name.empty()) {
      continue;
    }
    if (name.back() == '.' || name.back() == ' ' || IsDeviceName(name)) {
      return true;
    }
  }
  return false;
}

// The full path under "\\?\" ("\\?\UNC\" for a share), where every name is
// taken as it is. "." and ".." and doubled separators, which the system would
// resolve in the plain path, are resolved here; nothing else changes.
std::string LiteralFormOf(const std::string& fullPath) {
  std::string prefix;
  std::string rest;
  if (IsSeparator(fullPath[0]) && fullPath.size() > 1 && IsSeparator(fullPath[1])) {
    prefix = "\\\\?\\UNC";
    rest = fullPath.substr(2);
  } else if (fullPath.size() >= 2 && fullPath[1] == ':') {
    prefix = "\\\\?\\" + fullPath.substr(0, 2);
    rest = fullPath.substr(2);
  } else {
    // Rooted without a drive: the current folder's drive.
    prefix = "\\\\?\\" + CurrentFolder().substr(0, 2);
    rest = fullPath;
  }
  std::vector<std::string> kept;
  for (const std::string& name : NamesOf(rest)) {
    if (name == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (!name.empty() && name != ".") {
      kept.push_back(name);
    }
  }
  std::string literal = prefix;
  for (const std::string& name : kept) {
    literal += '\\' + name;
  }
  if (IsSeparator(fullPath.back())) {
    literal.push_back('\\');
  }
  return literal;
}

// Whether a folder can be a program's working folder: the system keeps the
// current folder as a plain path with its final backslash, below MAX_PATH.
bool FitsAsWorkingFolder(const std::string& folder) {
  std::wstring text = Utf16Of(folder);
  if (!text.empty() && text.back() != L'\\' && text.back() != L'/') {
    text.push_back(L'\\');
  }
  return text.size() < MAX_PATH;
}

enum class Role { kFile, kWorkingFolder };

// Whether the plain path reaches the file, or the folder, as what it is for.
bool Serves(const std::string& plainPath, Role role) {
  return !PlainPathChangesTheFile(plainPath) &&
         (role == Role::kFile || FitsAsWorkingFolder(plainPath));
}

// The plain short form of a path given in "\\?\" form: each name that has
// an 8.3 alias as that alias. Empty when the system gives none (the file is
// gone, or its volume keeps no short names).
std::string ShortFormOf(const std::string& literalPath) {
  const std::wstring literal = Utf16Of(literalPath);
  const DWORD size = GetShortPathNameW(literal.c_str(), nullptr, 0);
  if (size == 0) {
    return {};
  }
  std::wstring shortened(size, L'\0');
  const DWORD length = GetShortPathNameW(literal.c_str(), shortened.data(), size);
  if (length == 0 || length >= size) {
    return {};
  }
  shortened.resize(length);
  if (shortened.starts_with(L"\\\\?\\UNC\\")) {
    return Utf8Of(L"\\\\" + shortened.substr(8));
  }
  if (shortened.starts_with(L"\\\\?\\")) {
    return Utf8Of(shortened.substr(4));
  }
  return {};
}

// A path or folder as the outside program must get it to reach the same file:
// the plain full path where it does, else its short form where that does. A
// file has its "\\?\" form left, which names it beyond MAX_PATH and with any
// name. A working folder has not: no program can start in a folder in that
// form (CreateProcessW refuses it, and Wine's shell dies of it), so such a
// folder is left out and the program starts in this process's folder.
std::string ForOutsidePrograms(const std::string& path, Role role) {
  if (path.empty()) {
    return path;
  }
  if (IsLiteralPath(path)) {
    if (role == Role::kFile) {
      return path;
    }
    const std::string shortForm = ShortFormOf(path);
    return !shortForm.empty() && Serves(shortForm, role) ? shortForm : std::string();
  }
  const std::string full = IsRelative(path) ? JoinedWithCurrentFolder(path) : path;
  if (Serves(full, role)) {
    return full;
  }
  const std::string literal = LiteralFormOf(full);
  const std::string shortForm = ShortFormOf(literal);
  if (!shortForm.empty() && Serves(shortForm, role)) {
    return shortForm;
  }
  return role == Role::kFile ? literal : std::string();
}

struct FileAndFolder {
  std::string path;
  std::string folder;
};

// An empty folder stays empty: the program starts in this process's current
// folder, which is the file's.
FileAndFolder Resolved(const std::string& path, const std::string& folder) {
  return {ForOutsidePrograms(path, Role::kFile), ForOutsidePrograms(folder, Role::kWorkingFolder)};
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
