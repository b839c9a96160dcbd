#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/folder_chooser.h"
#include "platform/toolkit/win32/folder_choice.h"

namespace {

using BrowseForFolderFunction = PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*);
using PathFromIdListFunction = BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, PWSTR, DWORD, GPFIDL_FLAGS);

// The longest path that Windows' file calls take (with the \\?\ prefix); a
// folder chosen deeper than MAX_PATH would otherwise come back without its
// path, as if it had none.
constexpr DWORD kLongestPath = 32768;

// The shell library, loaded by name for one use of the chooser.
class ShellModule {
 public:
  ShellModule() : module_(LoadLibraryW(L"SHELL32.DLL")) {}
  ~ShellModule() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }
  ShellModule(const ShellModule&) = delete;
  ShellModule& operator=(const ShellModule&) = delete;

  template <typename Function>
  Function Find(const char* name) const {
    if (module_ == nullptr) {
      return nullptr;
    }
    // Through the generic function pointer type, which any function type
    // may be cast to and back.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

// The dialog calls this when it is ready; a start folder is then selected.
int CALLBACK SelectStartFolder(HWND dialog, UINT message, LPARAM, LPARAM startFolder) {
  if (message == BFFM_INITIALIZED && startFolder != 0) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, startFolder);
  }
  return 0;
}

HWND ForegroundWindowOfThisProcess() {
  HWND window = GetForegroundWindow();
  DWORD process = 0;
  if (window != nullptr && GetWindowThreadProcessId(window, &process) != 0 &&
      process == GetCurrentProcessId()) {
    return window;
  }
  return nullptr;
}

// The dialog disables only its owner. The other windows of this thread take
// no input either while it is open, so the main window stays still also when
// it is not the owner.
class OtherWindowsDisabled {
 public:
  explicit OtherWindowsDisabled(HWND owner) : owner_(owner) {
    EnumThreadWindows(GetCurrentThreadId(), &OtherWindowsDisabled::DisableOne,
                      reinterpret_cast<LPARAM>(this));
  }
  ~OtherWindowsDisabled() {
    for (HWND window : disabled_) {
      EnableWindow(window, TRUE);
    }
  }
  OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
  OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

 private:
  static BOOL CALLBACK DisableOne(HWND window, LPARAM self) {
    auto* windows = reinterpret_cast<OtherWindowsDisabled*>(self);
    if (window != windows->owner_ && IsWindowVisible(window) && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      windows->disabled_.push_back(window);
    }
    return TRUE;
  }

  HWND owner_;
  std::vector<HWND> disabled_;
};

}  // namespace

std::string FolderChooserAnswer(const std::optional<std::wstring>& chosenPath) {
  if (!chosenPath) {
    return {};
  }
  std::string answer = Utf8Of(*chosenPath);
  if (answer.empty() || answer.back() != '\\') {
    answer.push_back('\\');
  }
  return answer;
}

std::string PickFolder(const std::string& instruction, const std::string& startFolder) {
  // Start-up initialises COM for the window thread; the dialog needs it, so
  // the first use makes sure of it once more. It stays until the process ends.
  static const HRESULT comStarted = CoInitialize(nullptr);
  static_cast<void>(comStarted);

  const ShellModule shell;
  const auto browseForFolder = shell.Find<BrowseForFolderFunction>("SHBrowseForFolderW");
  const auto pathFromIdList = shell.Find<PathFromIdListFunction>("SHGetPathFromIDListEx");
  if (browseForFolder == nullptr || pathFromIdList == nullptr) {
    return {};
  }
  const std::wstring title = Utf16Of(instruction);
  const std::wstring start = Utf16Of(startFolder);
  BROWSEINFOW browse = {};
  browse.hwndOwner = ForegroundWindowOfThisProcess();
  browse.lpszTitle = title.c_str();
  browse.ulFlags = BIF_NEWDIALOGSTYLE;
  browse.lpfn = SelectStartFolder;
  browse.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());

  std::optional<std::wstring> chosenPath;
  PIDLIST_ABSOLUTE chosen = nullptr;
  {
    const OtherWindowsDisabled modal(browse.hwndOwner);
    chosen = browseForFolder(&browse);
  }
  if (chosen != nullptr) {
    std::wstring path(kLongestPath, L'\0');
    if (!pathFromIdList(chosen, path.data(), kLongestPath, GPFIDL_DEFAULT)) {
      path[0] = L'\0';
    }
    path.resize(wcslen(path.c_str()));
    chosenPath = std::move(path);
    CoTaskMemFree(chosen);
  }
  return FolderChooserAnswer(chosenPath);
}
