#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/toolkit/folder_chooser.h"
#include "platform/toolkit/win32/folder_choice.h"

namespace {

// Windows' own folder (C:\Windows, an ASCII path), whole and as its last name.
std::string WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetWindowsDirectoryW(folder, MAX_PATH);
  return std::string(folder, folder + wcslen(folder));
}

std::wstring WindowsFolderName() {
  const std::string folder = WindowsFolder();
  return std::wstring(folder.begin() + folder.rfind('\\') + 1, folder.end());
}

TEST(FolderChooserAnswerTest, OneFinalBackslashOrNothing) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'x');
  const struct {
    const char* meaning;
    std::optional<std::wstring> chosen;
    std::string answer;
  } cases[] = {
      {"cancelled", std::nullopt, ""},
      {"folder", L"C:\\Daten", "C:\\Daten\\"},
      {"drive keeps its one backslash", L"D:\\", "D:\\"},
      {"no file-system path", L"", "\\"},
      {"network folder", L"\\\\server\\share", "\\\\server\\share\\"},
      {"umlauts in UTF-8", L"C:\\Gr\u00f6\u00dfe \u00c4", "C:\\Größe Ä\\"},
      {"beyond MAX_PATH", deep, std::string(deep.begin(), deep.end()) + "\\"},
  };
  for (const auto& [meaning, chosen, answer] : cases) {
    EXPECT_EQ(FolderChooserAnswer(chosen), answer) << meaning;
  }
}

// A plain visible top-level window of this thread, as the main window is.
class TopWindow {
 public:
  TopWindow()
      : window_(CreateWindowExW(0, L"Static", L"Varimo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                300, 200, nullptr, nullptr, nullptr, nullptr)) {}
  ~TopWindow() { DestroyWindow(window_); }
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

BOOL CALLBACK TakeDialog(HWND window, LPARAM found) {
  wchar_t kind[16] = {};
  GetClassNameW(window, kind, 16);
  if (std::wstring(kind) == L"#32770" && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK TakeTextOf(HWND window, LPARAM texts) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  reinterpret_cast<std::wstring*>(texts)->append(text).push_back(L'\n');
  return TRUE;
}

// What the driving thread saw while the dialog was open.
struct DialogSeen {
  HWND dialog = nullptr;
  HWND owner = nullptr;
  std::wstring childTexts;  // one per line
};

// Runs PickFolder on this thread while another thread waits for its dialog,
// notes what it shows and then acts on it as a user would.
std::string PickWhile(const std::string& startFolder, const std::function<void(HWND)>& act,
                      DialogSeen& seen) {
  const DWORD thread = GetCurrentThreadId();
  std::thread user([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (seen.dialog == nullptr && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EnumThreadWindows(thread, TakeDialog, reinterpret_cast<LPARAM>(&seen.dialog));
    }
    if (seen.dialog != nullptr) {
      seen.owner = GetWindow(seen.dialog, GW_OWNER);
      EnumChildWindows(seen.dialog, TakeTextOf, reinterpret_cast<LPARAM>(&seen.childTexts));
      act(seen.dialog);
    }
  });
  const std::string answer = PickFolder("Pfad wählen...", startFolder);
  user.join();
  return answer;
}

// The text of the folder that the dialog's tree shows selected.
std::wstring SelectedFolderText(HWND dialog) {
  HWND tree = FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
  const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  wchar_t text[MAX_PATH] = {};
  TVITEMW query = {};
  query.mask = TVIF_TEXT;
  query.hItem = item;
  query.pszText = text;
  query.cchTextMax = MAX_PATH;
  if (tree == nullptr || item == nullptr ||
      !SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) {
    return {};
  }
  return text;
}

// Waits, as a user would, until the tree has unfolded down to the folder
// whose name holds `part`, which the dialog may do bit by bit; answers the
// selected folder's text.
std::wstring AwaitSelected(HWND dialog, const std::wstring& part) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::wstring selected = SelectedFolderText(dialog);
  while (selected.find(part) == std::wstring::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    selected = SelectedFolderText(dialog);
  }
  return selected;
}

void Press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

TEST(FolderChooserTest, ConfirmedStartFolderWithInstructionAndMainWindowDisabled) {
  const TopWindow main;
  const TopWindow other;
  SetForegroundWindow(main.get());
  ASSERT_EQ(GetForegroundWindow(), main.get());
  bool mainEnabled = true;
  bool otherEnabled = true;
  std::wstring selected;
  DialogSeen seen;
  // A start folder that every Windows has, near the top of the tree: under
  // Wine the dialog unfolds its tree to the start folder bit by bit and at
  // times stops short of a deeper one, or of one made just before it opens.
  const std::string answer = PickWhile(
      WindowsFolder(),
      [&](HWND dialog) {
        mainEnabled = IsWindowEnabled(main.get());
        otherEnabled = IsWindowEnabled(other.get());
        selected = AwaitSelected(dialog, WindowsFolderName());
        Press(dialog, IDOK);
      },
      seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(selected, WindowsFolderName());
  EXPECT_EQ(answer, WindowsFolder() + "\\");
  EXPECT_NE(seen.childTexts.find(L"Pfad w\u00e4hlen...\n"), std::wstring::npos);
  EXPECT_EQ(seen.owner, main.get());
  EXPECT_FALSE(mainEnabled);
  EXPECT_FALSE(otherEnabled);
  EXPECT_TRUE(IsWindowEnabled(main.get()));
  EXPECT_TRUE(IsWindowEnabled(other.get()));
}

TEST(FolderChooserTest, CancelGivesTheEmptyText) {
  DialogSeen seen;
  const std::string answer = PickWhile(
      WindowsFolder(), [](HWND dialog) { Press(dialog, IDCANCEL); }, seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(answer, "");
}

TEST(FolderChooserTest, DriveKeepsItsOneBackslash) {
  std::wstring selected;
  DialogSeen seen;
  const std::string answer = PickWhile(
      "C:\\",
      [&](HWND dialog) {
        selected = AwaitSelected(dialog, L"C:");
        Press(dialog, IDOK);
      },
      seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_NE(selected.find(L"C:"), std::wstring::npos) << selected;
  EXPECT_EQ(answer, "C:\\");
}

TEST(FolderChooserTest, FolderWithoutFileSystemPathGivesOneBackslash) {
  PIDLIST_ABSOLUTE computer = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  DialogSeen seen;
  const std::string answer = PickWhile(
      "",
      [computer](HWND dialog) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(computer));
        Press(dialog, IDOK);
      },
      seen);
  CoTaskMemFree(computer);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(answer, "\\");
}

}  // namespace
