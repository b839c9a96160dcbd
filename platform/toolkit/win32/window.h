#pragma once
// The main window on Win32: what the platform's window files share, and what
// the GUI tests reach to drive the real controls.
//
// The layout code works in 96-DPI pixels ("units"). Every position, size,
// bound, column width and status field width is multiplied by the window's
// DPI / 96 on its way in, and what the window answers (ClientWidth,
// ClientHeight, StatusHeight) is divided by it on the way out, so the layout
// rule holds at every display scale. Each control's unit geometry is kept, so
// that a change of DPI places it anew without rounding drift.

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/raised_events.h"
#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_thread.h"

// Control numbers run below this.
inline constexpr int kControlSlots = 16;

// Child window ids and shortcut commands, clear of IDOK and IDCANCEL.
inline constexpr int kFirstControlId = 100;
inline constexpr int kFirstShortcutId = 1000;
// Sent to the top window by another thread: run the std::function<void()> at
// lParam. wParam is kRowBatch when the call only adds rows to the list.
inline constexpr UINT kCallMessage = WM_APP + 1;
inline constexpr WPARAM kRowBatch = 1;
// The top window's timer that tells the result list's view its row count.
inline constexpr UINT_PTR kListCountTimer = 1;

// A control's place in units.
struct UnitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window thread's record of the window.
struct Win32Window {
  HWND top = nullptr;
  DWORD thread = 0;
  int dpi = USER_DEFAULT_SCREEN_DPI;
  HFONT font = nullptr;
  std::array<HWND, kControlSlots> controls{};
  std::array<UnitRect, kControlSlots> places{};
  std::array<HMENU, kControlSlots> menus{};
  int statusBar = -1;
  HACCEL shortcuts = nullptr;
  // The client size bounds in units; zero while none are set.
  SIZE minClient{};
  SIZE maxClient{};
  // The last client size reported, in units; creation reports none.
  SIZE reportedClient{};
  bool reportsSizes = false;
  bool minimised = false;
  // The control that had the focus when the window was last deactivated.
  HWND focusWhenInactive = nullptr;
};
Win32Window& Window();

HWND TopWindow();
// The window behind a control number, or nullptr (the popup menu has none).
HWND ControlHandle(int control);
int ControlNumberOf(HWND window);
HMENU PopupMenuHandle(int menu);

// The window's DPI, and its scale between units and pixels.
int WindowDpi();
int ToPixels(int units);
int ToUnits(int pixels);
// The system's message font for the window's DPI; every control shows it.
HFONT ControlFont();

// Creates a child of the top window at a unit geometry, in the control font,
// and files it under its number.
HWND CreateChild(int control, DWORD exStyle, const wchar_t* windowClass, const std::wstring& text,
                 DWORD style, int x, int y, int width, int height);

// The top window's side of CallOnWindowThread, which from another thread
// sends the operation to the top window.
void ServeCall(WPARAM kind, LPARAM operation);
// CallOnWindowThread for a call that only adds rows to the list.
void CallOnWindowThreadWithRows(const std::function<void()>& append);

// Shows the popup menu with its top-left corner at a screen position and
// returns when it has closed; a chosen item is raised as a MenuEvent.
void ShowMenuAt(int menu, POINT corner);

// The status bar follows the top window's size and scale.
void DockStatusBar();
// The text of a status field as shown, and the SBT_ flags it was set with.
std::wstring StatusFieldText(int field, int& flags);

// The result list's part of the top window's messages.
void AppendListRows(int view, std::vector<RowTexts>&& rows);
// Tells the view the row count now if it has yet to learn it. Each call that
// changes a text or an enabled state tells it first, from whichever thread
// it comes (ServeCall for the worker's): the count text and the caption never
// stand over a list that has yet to show the rows added before them, also
// where the window thread itself loads them, as for a run let go.
void TellListRowCount();
bool ServeListNotification(const NMHDR& header, LRESULT& result);
// Tabbed into, a list that has rows and no selected row selects the one with
// its focus mark, the first in fresh results: the menu key's items then act
// on a row at once, and Down goes on from it.
void SelectRowForTheKeyboard(HWND focus);
void RescaleListColumns();

// Let WaitEvent also wake when this handle is signalled (the worker's
// end), once.
void WakeWhenSignalled(HANDLE handle);
void StopWakingFor(HANDLE handle);
