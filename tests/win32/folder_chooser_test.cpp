#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/folder_chooser.h"
#include "platform/win32/folder_choice.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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

void Press(HWND dialog, int button) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}

class FolderChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("varimo-chooser-" + std::to_string(GetCurrentProcessId())) / fs::path(u8"Größe Ä");
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  fs::path folder_;
};

TEST_F(FolderChooserTest, ConfirmedStartFolderWithInstructionAndMainWindowDisabled) {
  const TopWindow main;
  const TopWindow other;
  SetForegroundWindow(main.get());
  ASSERT_EQ(GetForegroundWindow(), main.get());
  bool mainEnabled = true;
  bool otherEnabled = true;
  DialogSeen seen;
  const std::string answer = PickWhile(
      Utf8(folder_),
      [&](HWND dialog) {
        mainEnabled = IsWindowEnabled(main.get());
        otherEnabled = IsWindowEnabled(other.get());
        Press(dialog, IDOK);
      },
      seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(answer, Utf8(folder_) + "\\");
  EXPECT_NE(seen.childTexts.find(L"Pfad w\u00e4hlen...\n"), std::wstring::npos);
  EXPECT_EQ(seen.owner, main.get());
  EXPECT_FALSE(mainEnabled);
  EXPECT_FALSE(otherEnabled);
  EXPECT_TRUE(IsWindowEnabled(main.get()));
  EXPECT_TRUE(IsWindowEnabled(other.get()));
}

TEST_F(FolderChooserTest, CancelGivesTheEmptyText) {
  DialogSeen seen;
  const std::string answer = PickWhile(
      Utf8(folder_), [](HWND dialog) { Press(dialog, IDCANCEL); }, seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(answer, "");
}

TEST_F(FolderChooserTest, DriveKeepsItsOneBackslash) {
  DialogSeen seen;
  const std::string answer = PickWhile(
      "C:\\", [](HWND dialog) { Press(dialog, IDOK); }, seen);
  ASSERT_NE(seen.dialog, nullptr);
  EXPECT_EQ(answer, "C:\\");
}

TEST_F(FolderChooserTest, FolderWithoutFileSystemPathGivesOneBackslash) {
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
