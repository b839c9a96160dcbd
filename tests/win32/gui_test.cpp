// The Windows program's window, driven for real under Wine: one process, one
// window, the real Win32 controls, keys and clicks posted to them as the
// system would, and the real dispatch table serving the events.

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system/processors.h"
#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"
#include "platform/toolkit/worker_thread.h"
#include "search/query.h"
#include "search/run.h"
#include "tests/event_serving.h"
#include "tests/gui_test_fixture.h"
#include "tests/held_count.h"
#include "tests/win32/long_paths.h"
#include "tests/win32/win32_window_driver.h"
#include "window/controls.h"
#include "window/main_loop.h"
#include "window/main_window.h"
#include "window/query_fields.h"
#include "window/result_commands.h"
#include "window/run_view.h"
#include "window/search_control.h"

namespace {

namespace fs = std::filesystem;

const std::wstring kCountText = L" Dateien mit \u00dcbereinstimmungen!";
constexpr std::uint64_t kEndlessSize = 1ULL << 40;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A folder tree made for one test in a fresh temporary folder.
class FixtureTree {
 public:
  FixtureTree() {
    root_ = fs::temp_directory_path() /
            ("varimo-gui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made_));
    fs::create_directories(root_);
  }
  ~FixtureTree() {
    // A search that a failed test left reading the tree ends first: under
    // Wine, removing a folder that holds an open file never returns.
    if (WindowSearch().IsWorkerRunning()) {
      WindowSearch().StopSearch();
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  std::string Root() const { return Utf8(root_); }
  std::string Path(const std::string& relative) const { return Root() + "\\" + relative; }
  std::string File(const std::string& relative, const std::string& bytes) {
    const fs::path path = root_ / fs::path(std::u8string(relative.begin(), relative.end()));
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return Utf8(path);
  }
  // A file that takes minutes to read: a sparse terabyte of NUL bytes.
  std::string EndlessFile(const std::string& relative) {
    const std::string path = File(relative, "");
    HANDLE file = CreateFileW(Utf16Of(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = kEndlessSize;
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    return path;
  }

 private:
  static inline int made_ = 0;
  fs::path root_;
};

// The outer size that the frame of the window's style has for a client size
// at a DPI, as the system tells it.
SIZE OuterPixels(int clientWidth, int clientHeight, int dpi) {
  RECT rect{0, 0, MulDiv(clientWidth, dpi, 96), MulDiv(clientHeight, dpi, 96)};
  AdjustWindowRectExForDpi(&rect, GetWindowLongW(TopWindow(), GWL_STYLE), FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// The font's description, to compare it with the system's message font.
LOGFONTW FontOf(HWND window) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

LOGFONTW MessageFont(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  return metrics.lfMessageFont;
}

// The window's DPI changed to `dpi` as when it moves to another display: the
// system suggests the same client size in units at the same place in units.
void ChangeDpi(int dpi) {
  RECT window{};
  GetWindowRect(TopWindow(), &window);
  const SIZE client = ClientPixels();
  const SIZE outer{MulDiv(800, dpi, 96) + window.right - window.left - client.cx,
                   MulDiv(475, dpi, 96) + window.bottom - window.top - client.cy};
  RECT suggested{MulDiv(304, dpi, 96), MulDiv(229, dpi, 96), 0, 0};
  suggested.right = suggested.left + outer.cx;
  suggested.bottom = suggested.top + outer.cy;
  SendMessageW(TopWindow(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&suggested));
  ServePending();
}

// Every control where the window puts it for a client area of 800 x 475 units
// at the window's DPI: as created, or as the layout rule puts it.
void ExpectGeometryAt800x475(bool laidOut) {
  const int dpi = WindowDpi();
  const SIZE client = ClientPixels();
  EXPECT_EQ(client.cx, Pixels(800)) << dpi;
  EXPECT_EQ(client.cy, Pixels(475)) << dpi;
  EXPECT_EQ(ClientWidth(MainWindow), 800);
  EXPECT_EQ(ClientHeight(MainWindow), 475);

  const int statusHeight = StatusHeight(StatusBar);
  EXPECT_GT(statusHeight, 10);
  const struct {
    int control;
    PixelRect geometry;
  } controls[] = {
      {ResultView, Pixels(5, 70, 790, (laidOut ? 400 : 395) - statusHeight)},
      {TermLabel, Pixels(5, 10, 70, 20)},
      {TermField, Pixels(75, 5, 615, 20)},
      {TypesLabel, Pixels(5, 30, 70, 20)},
      {TypesField, Pixels(75, 25, 615, 20)},
      {PathLabel, Pixels(5, 50, 70, 20)},
      {PathField, Pixels(75, 45, 615, 20)},
      {ChooseButton, Pixels(695, 45, 100, 20)},
      {StartButton, Pixels(695, 5, 100, 40)},
  };
  for (const auto& c : controls) {
    EXPECT_EQ(Show(ControlPlace(c.control)), Show(c.geometry))
        << "control " << c.control << " at " << dpi;
  }
  const PixelRect bar = ControlPlace(StatusBar);
  EXPECT_EQ(bar.y + bar.height, client.cy);
  EXPECT_EQ(bar.x, 0);
  EXPECT_EQ(bar.x + bar.width, client.cx);
  int edges[2] = {};
  ASSERT_EQ(SendMessageW(Handle(StatusBar), SB_GETPARTS, 2, reinterpret_cast<LPARAM>(edges)), 2);
  EXPECT_EQ(edges[0], Pixels(700));
  EXPECT_EQ(edges[1], -1);
  EXPECT_EQ(ColumnWidth(0), Pixels(700));
  if (laidOut) {
    RECT inside{};
    GetClientRect(Handle(ResultView), &inside);
    EXPECT_EQ(ColumnWidth(0) + ColumnWidth(1), inside.right) << "column 1 fills the rest";
  } else {
    EXPECT_EQ(ColumnWidth(1), Pixels(100));
  }

  // Every control shows the system's message font for this DPI.
  const LOGFONTW expected = MessageFont(dpi);
  for (int control : {ResultView, TermLabel, TermField, TypesLabel, TypesField, PathLabel,
                      PathField, ChooseButton, StartButton, StatusBar}) {
    const LOGFONTW font = FontOf(Handle(control));
    EXPECT_EQ(font.lfHeight, expected.lfHeight) << "control " << control << " at " << dpi;
    EXPECT_STREQ(font.lfFaceName, expected.lfFaceName) << "control " << control;
  }
  // The frame takes the client size bounds as outer sizes at this DPI.
  MINMAXINFO bounds{};
  SendMessageW(TopWindow(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&bounds));
  const SIZE least = OuterPixels(400, 200, dpi);
  const SIZE most = OuterPixels(8000, 8000, dpi);
  EXPECT_EQ(bounds.ptMinTrackSize.x, least.cx);
  EXPECT_EQ(bounds.ptMinTrackSize.y, least.cy);
  EXPECT_EQ(bounds.ptMaxTrackSize.x, most.cx);
  EXPECT_EQ(bounds.ptMaxTrackSize.y, most.cy);
}

// The DPI that the run's Wine prefix gives (its LogPixels); 96 unless told.
int ExpectedDpi() {
  const char* told = std::getenv("VARIMO_TEST_DPI");
  return told ? std::atoi(told) : USER_DEFAULT_SCREEN_DPI;
}

// Moved to a display of another scale, the window lays itself out anew.
TEST_F(GuiTest, DisplayScaleMultipliesEveryPixelAndTheFont) {
  const int start = WindowDpi();
  const int other = start == 144 ? 96 : 144;
  const LOGFONTW before = FontOf(Handle(TermField));
  ChangeDpi(other);
  EXPECT_EQ(WindowDpi(), other);
  ExpectGeometryAt800x475(true);
  RECT window{};
  GetWindowRect(TopWindow(), &window);
  EXPECT_EQ(window.left, Pixels(304)) << "where the system suggests";
  EXPECT_EQ(window.top, Pixels(229));
  EXPECT_EQ(std::abs(FontOf(Handle(TermField)).lfHeight) > std::abs(before.lfHeight),
            other > start);

  // The layout rule works in the same units at any scale.
  ResizeClient(1000, 600);
  ServePending();
  EXPECT_EQ(ClientWidth(MainWindow), 1000);
  EXPECT_EQ(Show(ControlPlace(StartButton)), Show(Pixels(895, 5, 100, 40)));
  EXPECT_EQ(Show(ControlPlace(TermField)), Show(Pixels(75, 5, 815, 20)));
  EXPECT_EQ(ColumnWidth(0), Pixels(900));

  ChangeDpi(start);
  EXPECT_EQ(WindowDpi(), start);
  ExpectGeometryAt800x475(true);
}

// The status bar's name changes as a screen reader is told of them.
std::vector<HWND> nameChanges;
void CALLBACK RecordNameChange(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                               DWORD, DWORD) {
  if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF) {
    nameChanges.push_back(window);
  }
}

// A change of the status text is announced to a screen reader; what it reads
// is the window contract's.
TEST_F(GuiTest, AScreenReaderIsToldOfAStatusTextChange) {
  if (!AccessibilityAnswers()) {
    GTEST_SKIP() << "Windows' accessibility layer (oleacc) does not answer here";
  }
  FixtureTree tree;
  tree.File("a.txt", "fehler\n");
  SetFields("fehler", "", tree.Root());
  nameChanges.clear();
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, RecordNameChange,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
  ASSERT_NE(hook, nullptr);
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  const bool finished = ServeUntil(SearchFinished);
  ServePending();
  UnhookWinEvent(hook);
  ASSERT_TRUE(finished);
  EXPECT_NE(std::find(nameChanges.begin(), nameChanges.end(), Handle(StatusBar)), nameChanges.end())
      << "the change is announced";
}

// The processes of a program that this process started and that still run.
std::vector<DWORD> ChildProcesses(const wchar_t* program) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == GetCurrentProcessId() &&
        lstrcmpiW(entry.szExeFile, program) == 0) {
      children.push_back(entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return children;
}

// The texts of the edit controls in the windows of a process.
struct EditTexts {
  DWORD process;
  std::vector<std::wstring> texts;
};

BOOL CALLBACK CollectEditTexts(HWND window, LPARAM argument) {
  auto& found = *reinterpret_cast<EditTexts*>(argument);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != found.process) {
    return TRUE;
  }
  for (HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr); edit;
       edit = FindWindowExW(window, edit, L"Edit", nullptr)) {
    wchar_t text[256] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(edit, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        5000, &copied);
    found.texts.emplace_back(text);
  }
  return TRUE;
}

std::vector<std::wstring> EditTextsOf(DWORD process) {
  EditTexts found{process, {}};
  EnumWindows(CollectEditTexts, reinterpret_cast<LPARAM>(&found));
  return found.texts;
}

void EndProcess(DWORD id) {
  if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
}

// A result far beyond MAX_PATH opens by every command of its row: the
// system's own viewer shows the file, from a double-click and from "Öffnen",
// and the file browser gets a path that opens the file and starts in its
// folder. Wine's explorer.exe takes its switch in lower case only and shows
// nothing for "/Select,", so a stand-in that records how it was started is
// found first, in the current folder. The window is served all along.
TEST_F(GuiTest, ALongPathOpensByEveryCommandOfItsRow) {
  const fs::path place =
      fs::temp_directory_path() / ("varimo-long-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(place / "stand-in");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  fs::copy_file(fs::path(self).parent_path() / "record_start.exe",
                place / "stand-in" / "explorer.exe", fs::copy_options::overwrite_existing);
  const fs::path record = place / "record.txt";
  SetEnvironmentVariableW(L"VARIMO_START_RECORD", record.c_str());
  const std::wstring base = place.wstring() + L"\\Ergebnisse";
  const std::wstring path = PathOfLength(base, 359);
  const std::wstring folder = path.substr(0, path.rfind(L'\\'));
  const std::string content = "Inhalt der langen Datei";
  ASSERT_TRUE(MakeLongFile(base, path, content));
  const fs::path before = fs::current_path();
  fs::current_path(place / "stand-in");

  ClearRows(ResultView);
  AddRow(ResultView, {Utf8Of(path), "1"});
  ASSERT_TRUE(ServeUntil([] { return ShownRowCount() == 1; }));
  ClickList(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, PointIn(RowRect(0)));
  ServePending();
  ASSERT_EQ(CurrentRow(ResultView), 0);
  const auto viewerShowsTheFile = [&](const char* how) {
    DWORD viewer = 0;
    const bool shown = ServeUntil(
        [&] {
          for (DWORD child : ChildProcesses(L"notepad.exe")) {
            const std::vector<std::wstring> texts = EditTextsOf(child);
            if (std::find(texts.begin(), texts.end(), Utf16Of(content)) != texts.end()) {
              viewer = child;
              return true;
            }
          }
          return false;
        },
        60000);
    EXPECT_TRUE(shown) << how << ": no viewer shows the file";
    EndProcess(viewer);
  };
  ClickList(WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, PointIn(RowRect(0)));
  ServePending();
  viewerShowsTheFile("double-click");
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = OpenItem});
  viewerShowsTheFile("Öffnen");

  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = OpenFolderItem});
  // Whole once it holds both lines (see the outside programs' tests).
  std::string text;
  ASSERT_TRUE(ServeUntil(
      [&] {
        std::ifstream file(record, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return std::count(text.begin(), text.end(), '\n') >= 2;
      },
      60000));
  std::istringstream recorded(text);
  std::string commandLine;
  std::string startedIn;
  std::getline(recorded, commandLine);
  std::getline(recorded, startedIn);
  const std::string prefix = "\"explorer.exe\" /Select,";
  ASSERT_TRUE(commandLine.starts_with(prefix)) << commandLine;
  HANDLE file = CreateFileW(Utf16Of(commandLine.substr(prefix.size())).c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << commandLine;
  char read[64] = {};
  DWORD length = 0;
  ReadFile(file, read, sizeof read, &length, nullptr);
  CloseHandle(file);
  EXPECT_EQ(std::string(read, length), content);
  const auto startFolder = Identity(Utf16Of(startedIn));
  ASSERT_TRUE(startFolder) << startedIn;
  EXPECT_EQ(startFolder, Identity(L"\\\\?\\" + folder)) << startedIn;

  EXPECT_TRUE(IsWindow(TopWindow()));
  EXPECT_EQ(RowText(ResultView, 0, 0), Utf8Of(path)) << "the window still answers";
  fs::current_path(before);
  ClearRows(ResultView);
  RemoveLongTree(base);
  std::error_code ignored;
  fs::remove_all(place, ignored);
}

// Switching to another window and back leaves the focus where it was.
TEST_F(GuiTest, TheFocusComesBackWithTheActivation) {
  SetFocus(Handle(PathField));
  HWND other = CreateWindowExW(0, WC_STATICW, L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                               100, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  ServePending();
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_NE(GetFocus(), Handle(PathField));
  SetActiveWindow(TopWindow());
  ServePending();
  EXPECT_EQ(GetFocus(), Handle(PathField));
  DestroyWindow(other);
  ServePending();
  EXPECT_EQ(GetFocus(), Handle(PathField));
}

// Once the message box is up (inside its own loop), reads its text and closes it.
std::wstring messageBoxText;
void CALLBACK CloseMessageBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = FindWindowW(L"#32770", L"Varimo by Tolbrek");
  if (!box) {
    return;
  }
  KillTimer(nullptr, timer);
  wchar_t text[256] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 256);
  messageBoxText = text;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// The program without a window tells why in a message box: on Windows there
// is no console to print it on.
TEST(StartFailureTest, IsToldInAMessageBox) {
  SetTimer(nullptr, 0, 50, CloseMessageBox);
  ReportStartFailure("the main window cannot be created");
  EXPECT_EQ(messageBoxText, L"varimo: the main window cannot be created");
}

}  // namespace

// The window as it opens, in what only Win32 tells: its frame and styles, its
// class, icon and DPI, its place where it fits on the screen, the controls'
// styles and fonts, and the list's columns.
void ExpectToolkitStateAfterStartUp() {
  HWND top = TopWindow();
  const DWORD style = static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE));
  EXPECT_EQ(style & 0xCF0000u, 0xCF0000u)
      << "title bar, system menu, sizing border, minimise and maximise";
  EXPECT_FALSE(style & (WS_POPUP | WS_CHILD));
  EXPECT_EQ(GetMenu(top), nullptr);
  EXPECT_FALSE(IsIconic(top) || IsZoomed(top));
  EXPECT_EQ(GetClassLongPtrW(top, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(GetClassLongPtrW(top, GCLP_HICON), 0);
  EXPECT_EQ(WindowDpi(), ExpectedDpi()) << "the display scale of the Wine prefix";
  ExpectGeometryAt800x475(false);
  // At its place where it fits on the screen; else moved in just far enough.
  RECT window{};
  GetWindowRect(top, &window);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  const LONG width = window.right - window.left;
  const LONG height = window.bottom - window.top;
  EXPECT_EQ(window.left, Pixels(304) + width <= area.right ? Pixels(304) : area.right - width);
  EXPECT_EQ(window.top, Pixels(229) + height <= area.bottom ? Pixels(229) : area.bottom - height);
  EXPECT_GE(window.left, area.left);
  EXPECT_GE(window.top, area.top);

  for (int label : {TermLabel, TypesLabel, PathLabel}) {
    const LONG style = GetWindowLongW(Handle(label), GWL_STYLE);
    EXPECT_EQ(style & SS_TYPEMASK, SS_CENTER);
    EXPECT_FALSE(style & WS_TABSTOP);
  }
  for (int field : {TermField, TypesField, PathField}) {
    EXPECT_TRUE(GetWindowLongW(Handle(field), GWL_STYLE) & ES_AUTOHSCROLL);
    EXPECT_TRUE(GetWindowLongW(Handle(field), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  }
  HWND list = Handle(ResultView);
  const LONG listStyle = GetWindowLongW(list, GWL_STYLE);
  EXPECT_EQ(listStyle & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(listStyle & LVS_SINGLESEL);
  EXPECT_FALSE(listStyle & (LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER | LVS_SORTASCENDING));
  EXPECT_TRUE(GetWindowLongW(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) &
                (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_CHECKBOXES),
            0);
  for (int column : {0, 1}) {
    LVCOLUMNW info{};
    info.mask = LVCF_FMT;
    ASSERT_TRUE(
        SendMessageW(Handle(ResultView), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(info.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT) << "column " << column;
  }
}

int main(int argc, char** argv) {
  return RunGuiTests(argc, argv, "AStateAfterStartUp");
}
