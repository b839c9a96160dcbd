// The top window on Win32: the toolkit's start and end, the window with its
// size bounds and display scale, its message handling, and the placing of the
// numbered controls.

#include "platform/toolkit/win32/window.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

constexpr wchar_t kWindowClass[] = L"VarimoMainWindow";
// Title bar, system menu, sizing border, minimise and maximise buttons.
constexpr DWORD kTopStyle = 0xCF0000;
constexpr int kIconResource = 1;

HINSTANCE ProgramInstance() {
  return GetModuleHandleW(nullptr);
}

// Without per-monitor awareness the system would stretch the window's bitmap
// on a scaled display and blur it. The manifest declares it; this call makes
// a program without the manifest (the tests) behave the same.
void DeclareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (set) {
    set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }
}

HFONT MessageFontFor(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) {
      return font;
    }
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// The outer size of a client area of `units`, with the frame of the window's
// style at its DPI.
SIZE OuterSize(SIZE units) {
  RECT rect{0, 0, ToPixels(units.cx), ToPixels(units.cy)};
  AdjustWindowRectExForDpi(&rect, kTopStyle, FALSE, 0, WindowDpi());
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// A window that would stand partly outside the work area of its display, on a
// small or scaled screen, moves in just far enough and keeps its size; where
// it fits it stays.
void MoveOntoScreen(HWND top) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor)) {
    return;
  }
  const RECT& area = monitor.rcWork;
  RECT frame{};
  GetWindowRect(top, &frame);
  const LONG width = frame.right - frame.left;
  const LONG height = frame.bottom - frame.top;
  const LONG left = std::max(area.left, std::min(frame.left, area.right - width));
  const LONG upper = std::max(area.top, std::min(frame.top, area.bottom - height));
  if (left != frame.left || upper != frame.top) {
    SetWindowPos(top, nullptr, left, upper, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void PlaceControl(int control) {
  const UnitRect& place = Window().places[control];
  MoveWindow(Window().controls[control], ToPixels(place.x), ToPixels(place.y),
             ToPixels(place.width), ToPixels(place.height), TRUE);
}

void OnCommand(WPARAM wParam, LPARAM lParam) {
  const auto from = reinterpret_cast<HWND>(lParam);
  const int code = HIWORD(wParam);
  const int id = LOWORD(wParam);
  if (from) {
    // Only the text fields and buttons send commands: every one is an event.
    const int control = ControlNumberOf(from);
    if (control >= 0) {
      RaiseEvent({.kind = ControlEvent, .control = control, .action = code});
    }
  } else if (code == 1 && id >= kFirstShortcutId) {
    RaiseEvent({.kind = MenuEvent, .item = id - kFirstShortcutId});
  }
}

void OnNotify(const NMHDR& header, LRESULT& result) {
  if (ServeListNotification(header, result)) {
    return;
  }
  const int control = ControlNumberOf(header.hwndFrom);
  if (control < 0 || control == Window().statusBar) {
    return;
  }
  if (header.code == static_cast<UINT>(NM_RCLICK)) {
    RaiseEvent({.kind = ControlEvent, .control = control, .action = kRightClick});
  } else if (header.code == static_cast<UINT>(NM_DBLCLK)) {
    RaiseEvent({.kind = ControlEvent, .control = control, .action = kDoubleClick});
  }
}

// A minimised window's empty client area is no size to lay out; the return
// from it is a size change even when the size is the one from before.
void OnSize(WPARAM kind) {
  Win32Window& window = Window();
  if (kind == SIZE_MINIMIZED) {
    window.minimised = true;
    return;
  }
  DockStatusBar();
  const SIZE now{ClientWidth(0), ClientHeight(0)};
  const bool changed =
      window.minimised || now.cx != window.reportedClient.cx || now.cy != window.reportedClient.cy;
  window.minimised = false;
  window.reportedClient = now;
  if (window.reportsSizes && changed) {
    RaiseEvent({.kind = SizeChanged});
  }
}

void OnMinMaxInfo(MINMAXINFO& info) {
  const Win32Window& window = Window();
  if (window.maxClient.cx == 0) {
    return;
  }
  const SIZE least = OuterSize(window.minClient);
  const SIZE most = OuterSize(window.maxClient);
  info.ptMinTrackSize = {least.cx, least.cy};
  info.ptMaxTrackSize = {most.cx, most.cy};
}

// Moved to another display's scale: the font and every place are made anew
// for the new DPI, the window takes the rectangle the system suggests, and the
// layout rule runs again.
void OnDpiChanged(int dpi, const RECT& suggested) {
  Win32Window& window = Window();
  window.dpi = dpi;
  const HFONT old = window.font;
  window.font = MessageFontFor(dpi);
  for (int control = 0; control < kControlSlots; ++control) {
    if (HWND child = window.controls[control]) {
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
      if (control != window.statusBar) {
        PlaceControl(control);
      }
    }
  }
  DeleteObject(old);
  DockStatusBar();
  RescaleListColumns();
  SetWindowPos(window.top, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(window.top, nullptr, TRUE);
  if (window.reportsSizes) {
    RaiseEvent({.kind = SizeChanged});
  }
}

// Coming back to the window gives the focus back to the control that had it;
// the system would give it to the window itself, and Tab would start over.
bool RestoreFocusOnActivation(WPARAM state) {
  Win32Window& window = Window();
  if (LOWORD(state) == WA_INACTIVE) {
    HWND focus = GetFocus();
    window.focusWhenInactive = IsChild(window.top, focus) ? focus : nullptr;
    return false;
  }
  HWND control = window.focusWhenInactive;
  if (control && IsWindow(control) && IsWindowEnabled(control) && !IsIconic(window.top)) {
    SetFocus(control);
    return true;
  }
  return false;
}

LRESULT CALLBACK TopWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kCallMessage:
      ServeCall(wParam, lParam);
      return 0;
    case WM_TIMER:
      if (wParam == kListCountTimer) {
        TellListRowCount();
        return 0;
      }
      break;
    case WM_COMMAND:
      OnCommand(wParam, lParam);
      return 0;
    case WM_NOTIFY: {
      LRESULT result = 0;
      OnNotify(*reinterpret_cast<const NMHDR*>(lParam), result);
      return result;
    }
    case WM_SIZE:
      if (Window().top) {
        OnSize(wParam);
      }
      return 0;
    case WM_GETMINMAXINFO:
      OnMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam));
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      if (RestoreFocusOnActivation(wParam)) {
        return 0;
      }
      break;
    case WM_CLOSE:
      // Closing is the event loop's decision: the window only reports the request.
      RaiseEvent({.kind = CloseRequested});
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

Win32Window& Window() {
  static Win32Window window;
  return window;
}

HWND TopWindow() {
  return Window().top;
}

HWND ControlHandle(int control) {
  return control >= 0 && control < kControlSlots ? Window().controls[control] : nullptr;
}

int ControlNumberOf(HWND window) {
  for (int control = 0; control < kControlSlots; ++control) {
    if (window && Window().controls[control] == window) {
      return control;
    }
  }
  return -1;
}

HMENU PopupMenuHandle(int menu) {
  return menu >= 0 && menu < kControlSlots ? Window().menus[menu] : nullptr;
}

int WindowDpi() {
  return Window().dpi;
}

int ToPixels(int units) {
  return MulDiv(units, WindowDpi(), USER_DEFAULT_SCREEN_DPI);
}

int ToUnits(int pixels) {
  return MulDiv(pixels, USER_DEFAULT_SCREEN_DPI, WindowDpi());
}

HFONT ControlFont() {
  return Window().font;
}

HWND CreateChild(int control, DWORD exStyle, const wchar_t* windowClass, const std::wstring& text,
                 DWORD style, int x, int y, int width, int height) {
  Win32Window& window = Window();
  window.places[control] = {x, y, width, height};
  HWND child =
      CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                      ToPixels(x), ToPixels(y), ToPixels(width), ToPixels(height), window.top,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + control)),
                      ProgramInstance(), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);
  window.controls[control] = child;
  return child;
}

bool StartWindowToolkit(std::string& reason) {
  DeclareDpiAwareness();
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                      ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  if (!InitCommonControlsEx(&controls)) {
    reason = "the common controls cannot be started";
    return false;
  }
  // The folder chooser is a shell dialog that needs COM on this thread.
  if (FAILED(CoInitialize(nullptr))) {
    reason = "COM cannot be started";
    return false;
  }
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = TopWindowProcedure;
  windowClass.hInstance = ProgramInstance();
  windowClass.hIcon = LoadIconW(ProgramInstance(), MAKEINTRESOURCEW(kIconResource));
  if (!windowClass.hIcon) {
    windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  }
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&windowClass)) {
    reason = "the window class cannot be registered";
    CoUninitialize();
    return false;
  }
  Window().thread = GetCurrentThreadId();
  return true;
}

void StopWindowToolkit() {
  Win32Window& window = Window();
  if (window.top) {
    DestroyWindow(window.top);
  }
  for (HMENU menu : window.menus) {
    if (menu) {
      DestroyMenu(menu);
    }
  }
  if (window.shortcuts) {
    DestroyAcceleratorTable(window.shortcuts);
  }
  if (window.font) {
    DeleteObject(window.font);
  }
  UnregisterClassW(kWindowClass, ProgramInstance());
  CoUninitialize();
  window = Win32Window{};
}

void ReportStartFailure(const std::string& reason) {
  MessageBoxW(nullptr, Utf16Of("varimo: " + reason).c_str(), L"Varimo by Tolbrek",
              MB_OK | MB_ICONERROR);
}

bool CreateTopWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight) {
  Win32Window& window = Window();
  // The window's own DPI is known once it exists; until then the system's,
  // which is the primary display's, places it.
  window.dpi = static_cast<int>(GetDpiForSystem());
  const SIZE outer = OuterSize({clientWidth, clientHeight});
  HWND top =
      CreateWindowExW(0, kWindowClass, Utf16Of(title).c_str(), kTopStyle, ToPixels(x), ToPixels(y),
                      outer.cx, outer.cy, nullptr, nullptr, ProgramInstance(), nullptr);
  if (!top) {
    return false;
  }
  window.top = top;
  window.dpi = static_cast<int>(GetDpiForWindow(top));
  window.font = MessageFontFor(window.dpi);
  MoveOntoScreen(top);
  ShowWindow(top, SW_SHOWNORMAL);
  UpdateWindow(top);
  window.reportedClient = {ClientWidth(0), ClientHeight(0)};
  window.reportsSizes = true;
  return true;
}

void SetClientSizeBounds(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  Window().minClient = {minWidth, minHeight};
  Window().maxClient = {maxWidth, maxHeight};
}

void RegisterReturnShortcut(int item) {
  Win32Window& window = Window();
  ACCEL entry{FVIRTKEY, VK_RETURN, static_cast<WORD>(kFirstShortcutId + item)};
  if (window.shortcuts) {
    DestroyAcceleratorTable(window.shortcuts);
  }
  window.shortcuts = CreateAcceleratorTableW(&entry, 1);
}

void MoveControl(int control, int x, int y, int width, int height) {
  if (!ControlHandle(control)) {
    return;
  }
  UnitRect& place = Window().places[control];
  place = {x == kKeepValue ? place.x : x, y == kKeepValue ? place.y : y,
           width == kKeepValue ? place.width : width, height == kKeepValue ? place.height : height};
  PlaceControl(control);
}

int ClientWidth(int) {
  RECT client{};
  GetClientRect(Window().top, &client);
  return ToUnits(client.right);
}

int ClientHeight(int) {
  RECT client{};
  GetClientRect(Window().top, &client);
  return ToUnits(client.bottom);
}
