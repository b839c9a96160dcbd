// The window contract's driver for the Win32 window under Wine: keys and
// clicks posted to the real controls as the system would, and the controls'
// own messages to read them back.

#include "tests/win32/win32_window_driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/window_ops.h"
#include "search/run.h"
#include "tests/event_serving.h"
#include "tests/fixture_tree.h"
#include "window/controls.h"

namespace {

void PutOnClipboard(const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(TopWindow()));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(GlobalLock(memory)));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// `bits` go into the key messages' lParam: 1 << 24 is a key of the extended
// keyboard, such as the keypad's Enter.
std::vector<UiEvent> PostKey(WPARAM key, unsigned modifiers, LPARAM bits) {
  HoldModifiers(modifiers);
  HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
  // F10 comes as a system key, as with Alt.
  const bool system = (modifiers & kAlt) != 0 || key == VK_F10 || !GetFocus();
  const LPARAM altBit = (modifiers & kAlt) != 0 ? (1 << 29) : 0;
  PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1 | altBit | bits);
  PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key, 1 | altBit | bits | (3U << 30));
  std::vector<UiEvent> events = TakePending();
  HoldModifiers(kNoModifier);
  return events;
}

std::vector<RowsArrival> arrivals;
HHOOK arrivalsHook = nullptr;

// Sees the row count as the list view is told it, before it shows the rows.
LRESULT CALLBACK NoteRowsArrival(int code, WPARAM wParam, LPARAM lParam) {
  const auto& call = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call.hwnd == Handle(ResultView) && call.message == LVM_SETITEMCOUNT &&
      call.wParam > 0) {
    arrivals.push_back({static_cast<int>(call.wParam), StatusText(0), Caption(StartButton)});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Windows' accessibility layer, as a screen reader reaches it. Loaded by name:
// the program itself has no use for it.
class AccessibilityLayer {
 public:
  AccessibilityLayer()
      : oleacc_(LoadLibraryW(L"oleacc.dll")), oleaut_(LoadLibraryW(L"oleaut32.dll")) {
    if (oleacc_ && oleaut_) {
      fromWindow_ = reinterpret_cast<FromWindow>(
          reinterpret_cast<void*>(GetProcAddress(oleacc_, "AccessibleObjectFromWindow")));
      freeText_ = reinterpret_cast<FreeText>(
          reinterpret_cast<void*>(GetProcAddress(oleaut_, "SysFreeString")));
    }
  }
  ~AccessibilityLayer() {
    if (oleacc_) {
      FreeLibrary(oleacc_);
    }
    if (oleaut_) {
      FreeLibrary(oleaut_);
    }
  }
  AccessibilityLayer(const AccessibilityLayer&) = delete;
  AccessibilityLayer& operator=(const AccessibilityLayer&) = delete;

  // Whether the layer answers for a window at all.
  bool Answers(HWND window) const { return Object(window) != nullptr; }

  // The name and role that the layer reports for a control; empty and -1
  // when it reports none.
  std::pair<std::wstring, long> NameAndRole(HWND window) const {
    IAccessible* object = Object(window);
    if (!object) {
      return {L"", -1};
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text;
    if (object->get_accName(self, &name) == S_OK && name) {
      text = name;
      freeText_(name);
    }
    VARIANT role;
    VariantInit(&role);
    const long roleNumber =
        object->get_accRole(self, &role) == S_OK && role.vt == VT_I4 ? role.lVal : -1;
    object->Release();
    return {text, roleNumber};
  }

 private:
  using FromWindow = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  using FreeText = void(WINAPI*)(BSTR);

  IAccessible* Object(HWND window) const {
    IAccessible* object = nullptr;
    if (!fromWindow_ || !freeText_ ||
        FAILED(fromWindow_(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                           reinterpret_cast<void**>(&object)))) {
      return nullptr;
    }
    return object;
  }

  HMODULE oleacc_;
  HMODULE oleaut_;
  FromWindow fromWindow_ = nullptr;
  FreeText freeText_ = nullptr;
};

std::vector<std::string> statusTexts;
HHOOK statusTextsHook = nullptr;

LRESULT CALLBACK NoteStatusText(int code, WPARAM wParam, LPARAM lParam) {
  const auto& call = *reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && call.hwnd == Handle(StatusBar) && call.message == SB_SETTEXTW &&
      LOBYTE(call.wParam) == 0) {
    const std::string text = Utf8Of(reinterpret_cast<const wchar_t*>(call.lParam));
    if (statusTexts.back() != text) {
      statusTexts.push_back(text);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A call for the next wait that serves the window's messages comes as a
// message to a window of its own: a timer's message would come only when no
// other message waits, and under a slow machine or an emulator a run's own
// messages keep it back past the stop's grace.
constexpr UINT kWaitingCallMessage = WM_APP + 1;

LRESULT CALLBACK ServeWaitingCall(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kWaitingCallMessage) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  const std::unique_ptr<std::function<void()>> call(
      reinterpret_cast<std::function<void()>*>(lParam));
  (*call)();
  return 0;
}

HWND WaitingCallWindow() {
  static HWND window = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ServeWaitingCall;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VarimoTestWaitingCalls";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  return window;
}

// The calls that CallFromTheWindowLoop has yet to make, by their timers.
std::map<UINT_PTR, std::function<void()>>& WaitingCalls() {
  static std::map<UINT_PTR, std::function<void()>> calls;
  return calls;
}

void CALLBACK MakeWaitingCall(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto waiting = WaitingCalls().find(timer);
  if (waiting != WaitingCalls().end()) {
    const std::function<void()> call = std::move(waiting->second);
    WaitingCalls().erase(waiting);
    call();
  }
}

// The keys that choose in the next popup menu, and where it showed.
std::vector<WPARAM> menuKeys;
RECT menuShownAt{};

// Waits on a timer of this thread until the popup menu is up, inside
// TrackPopupMenu's own loop, then types the keys that choose in it.
void CALLBACK TypeMenuKeys(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND menu = FindWindowW(L"#32768", nullptr);
  if (!menu || !IsWindowVisible(menu)) {
    return;
  }
  KillTimer(nullptr, timer);
  GetWindowRect(menu, &menuShownAt);
  for (WPARAM key : menuKeys) {
    PostMessageW(TopWindow(), WM_KEYDOWN, key, 1);
    PostMessageW(TopWindow(), WM_KEYUP, key, 1 | (3U << 30));
  }
}

HWND List() {
  return ControlHandle(ResultView);
}

}  // namespace

HWND Handle(int control) {
  return ControlHandle(control);
}

std::wstring TextOf(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

SIZE ClientPixels() {
  RECT client{};
  GetClientRect(TopWindow(), &client);
  return {client.right, client.bottom};
}

void HoldModifiers(unsigned modifiers) {
  BYTE state[256];
  GetKeyboardState(state);
  state[VK_SHIFT] = (modifiers & kShift) ? 0x80 : 0;
  state[VK_CONTROL] = (modifiers & kCtrl) ? 0x80 : 0;
  state[VK_MENU] = (modifiers & kAlt) ? 0x80 : 0;
  SetKeyboardState(state);
}

std::vector<UiEvent> PressVirtualKey(WPARAM key, unsigned modifiers) {
  return PostKey(key, modifiers, 0);
}

LPARAM PointIn(const RECT& rect) {
  return MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

RECT RowRect(int row) {
  RECT rect{};
  rect.left = LVIR_LABEL;
  SendMessageW(Handle(ResultView), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
  return rect;
}

void ClickList(UINT down, UINT up, WPARAM buttons, LPARAM at) {
  PostMessageW(Handle(ResultView), down, buttons, at);
  PostMessageW(Handle(ResultView), up, 0, at);
}

std::string AbsolutePath(const std::string& relative) {
  return "C:\\" + NativeSeparators(relative);
}

void LetGoOfTheKeys() {
  HoldModifiers(kNoModifier);
}

bool WaitUntilWindowActive() {
  if (GetActiveWindow() != TopWindow()) {
    SetActiveWindow(TopWindow());
  }
  return ServeUntil([] { return GetActiveWindow() == TopWindow(); });
}

std::vector<UiEvent> PressKey(Key key, unsigned modifiers) {
  if (key == Key::kBackspace) {
    // What the keyboard's translation hands an edit control.
    PostMessageW(GetFocus(), WM_CHAR, VK_BACK, 1);
    return TakePending();
  }
  // The virtual key for each Key, in the order of their values; the keypad's
  // Enter is VK_RETURN of the extended keyboard.
  constexpr WPARAM kVirtualKeys[] = {VK_RETURN, VK_RETURN, VK_TAB,  VK_DOWN,
                                     VK_END,    VK_BACK,   VK_APPS, VK_F10};
  return PostKey(kVirtualKeys[static_cast<int>(key)], modifiers,
                 key == Key::kKeypadEnter ? 1 << 24 : 0);
}

void TypeInto(int field, const std::string& text) {
  SetFocus(Handle(field));
  for (wchar_t c : Utf16Of(text)) {
    PostMessageW(Handle(field), WM_CHAR, c, 1);
  }
}

void PasteInto(int field, int cursor, const std::string& text) {
  SetFocus(Handle(field));
  SendMessageW(Handle(field), EM_SETSEL, cursor, cursor);
  PutOnClipboard(Utf16Of(text));
  PressVirtualKey('V', kCtrl);
}

void Focus(int control) {
  if (control == kNoControl) {
    SetFocus(nullptr);
  } else {
    SetFocus(control == kWindowItself ? TopWindow() : Handle(control));
  }
}

int FocusedControl() {
  HWND focus = GetFocus();
  for (int control = ResultView; focus && control <= StatusBar; ++control) {
    if (Handle(control) == focus) {
      return control;
    }
  }
  return kNoControl;
}

bool IsEnabled(int control) {
  return IsWindowEnabled(Handle(control)) != FALSE;
}

std::string Caption(int control) {
  return Utf8Of(TextOf(Handle(control)));
}

std::string StatusText(int field) {
  int flags = 0;
  return Utf8Of(StatusFieldText(field, flags));
}

Frame StatusFrame(int field) {
  int flags = 0;
  StatusFieldText(field, flags);
  if (flags & SBT_POPOUT) {
    return Frame::kRaised;
  }
  return (flags & SBT_NOBORDERS) ? Frame::kNone : Frame::kSunken;
}

// The list view learns of new rows once they have stopped coming for a
// moment, or before the worker's next other call.
int ShownRowCount() {
  return static_cast<int>(SendMessageW(Handle(ResultView), LVM_GETITEMCOUNT, 0, 0));
}

std::string ShownCell(int row, int column) {
  wchar_t text[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(Handle(ResultView), LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return Utf8Of(text);
}

void ClickRow(int row) {
  ClickList(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, PointIn(RowRect(row)));
  ServePending();
}

void ClickBelowTheRows() {
  RECT inside{};
  GetClientRect(Handle(ResultView), &inside);
  ClickList(WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, MAKELPARAM(10, inside.bottom - 25));
  ServePending();
}

void RightClickRow(int row) {
  ClickList(WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON,
            row == kNoRow ? MAKELPARAM(20, 40) : PointIn(RowRect(row)));
}

void DoubleClickRow(int row) {
  ClickList(WM_LBUTTONDBLCLK, WM_LBUTTONUP, MK_LBUTTON, PointIn(RowRect(row)));
}

void ClickColumnTitle(int column) {
  HWND header = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0));
  RECT title{};
  SendMessageW(header, HDM_GETITEMRECT, column, reinterpret_cast<LPARAM>(&title));
  PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(title.left + 20, 5));
  PostMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(title.left + 20, 5));
  ServePending();
}

void SelectNoRow() {
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED;
  SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
}

void ScrollToTheTop() {
  SendMessageW(List(), LVM_ENSUREVISIBLE, 0, FALSE);
}

bool RowInView(int row) {
  const int top = static_cast<int>(SendMessageW(List(), LVM_GETTOPINDEX, 0, 0));
  return row >= top && row < top + SendMessageW(List(), LVM_GETCOUNTPERPAGE, 0, 0);
}

// The list view scrolls by whole rows: a row that is not wholly in view is
// out of it.
bool RowOutOfView(int row) {
  return !RowInView(row);
}

ScreenPoint ListCorner() {
  RECT view{};
  GetWindowRect(List(), &view);
  return {view.left, view.top};
}

ScreenPoint BelowRow(int row) {
  RECT bounds{};
  bounds.left = LVIR_BOUNDS;
  SendMessageW(List(), LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&bounds));
  POINT below{bounds.left, bounds.bottom};
  ClientToScreen(List(), &below);
  return {below.x, below.y};
}

int ScreenBottom() {
  return GetSystemMetrics(SM_CYSCREEN);
}

void ChooseInTheNextMenu(int item) {
  menuKeys.clear();
  if (item == kNoItem) {
    menuKeys.push_back(VK_ESCAPE);
  } else {
    menuKeys.assign(item + 1, VK_DOWN);
    menuKeys.push_back(VK_RETURN);
  }
  menuShownAt = {};
  SetTimer(nullptr, 0, 100, TypeMenuKeys);
}

PixelRect RowMenuPlace() {
  return {menuShownAt.left, menuShownAt.top, menuShownAt.right - menuShownAt.left,
          menuShownAt.bottom - menuShownAt.top};
}

PixelRect ControlPlace(int control) {
  RECT rect{};
  GetWindowRect(Handle(control), &rect);
  MapWindowPoints(nullptr, TopWindow(), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

PixelRect Pixels(int x, int y, int width, int height) {
  return {Pixels(x), Pixels(y), Pixels(width), Pixels(height)};
}

int Pixels(int units) {
  return MulDiv(units, WindowDpi(), USER_DEFAULT_SCREEN_DPI);
}

int ColumnWidth(int column) {
  return static_cast<int>(SendMessageW(Handle(ResultView), LVM_GETCOLUMNWIDTH, column, 0));
}

int ListInsideWidth() {
  RECT inside{};
  GetClientRect(Handle(ResultView), &inside);
  return inside.right;
}

int LeastLastColumnWidth() {
  return 1;
}

void ExpectProgressFieldWidth(int clientWidth) {
  RECT field{};
  SendMessageW(Handle(StatusBar), SB_GETRECT, 1, reinterpret_cast<LPARAM>(&field));
  EXPECT_EQ(field.right > field.left, clientWidth > 700) << "field 1 shows only beyond 700";
}

// The outer size for the client size with the window's frame as it is. (Wine
// draws the frame at the system's DPI whatever the window's DPI.)
void ResizeClient(int width, int height) {
  RECT window{};
  GetWindowRect(TopWindow(), &window);
  const SIZE client = ClientPixels();
  SetWindowPos(TopWindow(), nullptr, 0, 0, Pixels(width) + window.right - window.left - client.cx,
               Pixels(height) + window.bottom - window.top - client.cy, SWP_NOMOVE | SWP_NOZORDER);
}

// Windows hands the activation on to the next window when one is minimised;
// Wine, with no other window, leaves it active. Deactivated here as on
// Windows, the window notes which control had the focus to give it back.
void Minimise() {
  ShowWindow(TopWindow(), SW_MINIMIZE);
  if (GetActiveWindow() == TopWindow()) {
    SetActiveWindow(nullptr);
  }
}

void Restore() {
  ShowWindow(TopWindow(), SW_RESTORE);
}

// Alt+F4 and the system menu's close command, then the close box.
void RequestClose(int times) {
  for (int i = 0; i < times; ++i) {
    if (i % 2 == 0) {
      SendMessageW(TopWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
      SendMessageW(TopWindow(), WM_CLOSE, 0, 0);
    }
  }
}

bool WindowShown() {
  return IsWindow(TopWindow()) && IsWindowVisible(TopWindow());
}

void CallFromTheWindowLoop(std::function<void()> call, int afterMs) {
  if (afterMs == 0) {
    PostMessageW(WaitingCallWindow(), kWaitingCallMessage, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(call))));
    return;
  }
  const UINT_PTR timer =
      SetTimer(nullptr, 0, std::max<UINT>(afterMs, USER_TIMER_MINIMUM), MakeWaitingCall);
  WaitingCalls()[timer] = std::move(call);
}

// The click's notification as the top window raises it; sent as a message it
// would be served by whichever wait comes first.
UiEvent StartButtonClick() {
  return {.kind = ControlEvent, .control = StartButton, .action = BN_CLICKED};
}

void NoteRowsArrivals() {
  arrivals.clear();
  arrivalsHook = SetWindowsHookExW(WH_CALLWNDPROC, NoteRowsArrival, nullptr, GetCurrentThreadId());
  ASSERT_NE(arrivalsHook, nullptr);
}

std::vector<RowsArrival> NotedRowsArrivals() {
  if (arrivalsHook) {
    UnhookWindowsHookEx(arrivalsHook);
    arrivalsHook = nullptr;
  }
  return std::exchange(arrivals, {});
}

const bool kEveryStatusTextNoted = true;

void NoteStatusTexts() {
  statusTexts = {StatusText(0)};
  statusTextsHook =
      SetWindowsHookExW(WH_CALLWNDPROC, NoteStatusText, nullptr, GetCurrentThreadId());
  ASSERT_NE(statusTextsHook, nullptr);
}

std::vector<std::string> NotedStatusTexts() {
  if (statusTextsHook) {
    UnhookWindowsHookEx(statusTextsHook);
    statusTextsHook = nullptr;
  }
  std::vector<std::string> texts = std::exchange(statusTexts, {});
  texts.erase(texts.begin());
  return texts;
}

void ClickButton(int control) {
  SendMessageW(Handle(control), BM_CLICK, 0, 0);
}

bool AccessibilityAnswers() {
  return AccessibilityLayer().Answers(TopWindow());
}

std::string AccessibleName(int control) {
  return Utf8Of(AccessibilityLayer().NameAndRole(Handle(control)).first);
}

bool ReadAsTextField(int control) {
  return AccessibilityLayer().NameAndRole(Handle(control)).second == ROLE_SYSTEM_TEXT;
}

std::string AccessibleLabel(int field) {
  HWND before = GetWindow(Handle(field), GW_HWNDPREV);
  wchar_t name[32] = {};
  GetClassNameW(before, name, 32);
  return before && lstrcmpiW(name, L"Static") == 0 ? Utf8Of(TextOf(before)) : "";
}

std::string AccessibleStatusText() {
  return AccessibleName(StatusBar);
}

std::string WindowTitle() {
  return Utf8Of(TextOf(TopWindow()));
}

std::string ColumnTitle(int column) {
  wchar_t text[64] = {};
  LVCOLUMNW info{};
  info.mask = LVCF_TEXT;
  info.pszText = text;
  info.cchTextMax = 64;
  SendMessageW(Handle(ResultView), LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
  return Utf8Of(text);
}

std::vector<std::string> MenuItemTexts(int menu) {
  std::vector<std::string> texts;
  HMENU handle = PopupMenuHandle(menu);
  for (int item = 0; item < GetMenuItemCount(handle); ++item) {
    wchar_t shown[64] = {};
    GetMenuStringW(handle, item, shown, 64, MF_BYPOSITION);
    texts.push_back(Utf8Of(shown));
  }
  return texts;
}
