// The status bar: docked to the bottom edge by the control itself, its fields'
// edges in units, and how its texts show.

#include <windows.h>

#include <commctrl.h>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

// The fields' widths in units, kKeepValue for the one that takes the rest.
std::vector<int>& FieldWidths() {
  static std::vector<int> widths;
  return widths;
}

HWND Bar() {
  return ControlHandle(Window().statusBar);
}

// SB_SETPARTS takes each field's right edge; -1 reaches the bar's right end.
void SetFieldEdges() {
  std::vector<int> edges;
  int edge = 0;
  for (int width : FieldWidths()) {
    edge += width == kKeepValue ? 0 : width;
    edges.push_back(width == kKeepValue ? -1 : ToPixels(edge));
  }
  SendMessageW(Bar(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
}

}  // namespace

void CreateStatusBar(int bar, const std::vector<int>& fieldWidths) {
  HWND statusBar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, L"", TopWindow(),
                                       static_cast<UINT>(kFirstControlId + bar));
  Window().controls[bar] = statusBar;
  Window().statusBar = bar;
  FieldWidths() = fieldWidths;
  SendMessageW(statusBar, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont()), FALSE);
  DockStatusBar();
}

void DockStatusBar() {
  if (HWND bar = Bar()) {
    // The bar places itself at the bottom edge, at the height of its font.
    SendMessageW(bar, WM_SIZE, 0, 0);
    SetFieldEdges();
    InvalidateRect(bar, nullptr, TRUE);
  }
}

int StatusHeight(int bar) {
  RECT rect{};
  if (HWND statusBar = ControlHandle(bar)) {
    GetWindowRect(statusBar, &rect);
  }
  return ToUnits(rect.bottom - rect.top);
}

void SetStatusText(int bar, int field, const std::string& text, int appearance) {
  OnWindowThread([&] {
    TellListRowCount();
    HWND statusBar = ControlHandle(bar);
    if (!statusBar) {
      return;
    }
    WPARAM look = static_cast<WPARAM>(field);
    if (appearance & kRaisedField) {
      look |= SBT_POPOUT;
    } else if (appearance & kBorderlessField) {
      look |= SBT_NOBORDERS;
    }
    std::wstring shown;
    if (appearance & kCentredText) {
      shown = L"\t";
    } else if (appearance & kRightAlignedText) {
      shown = L"\t\t";
    }
    shown += Utf16Of(text);
    SendMessageW(statusBar, SB_SETTEXTW, look, reinterpret_cast<LPARAM>(shown.c_str()));
    // A screen reader hears of the change: of the field, and of the bar,
    // whose name is its first field's text.
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, statusBar, OBJID_CLIENT, field + 1);
    if (field == 0) {
      NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, statusBar, OBJID_CLIENT, CHILDID_SELF);
    }
    if (!(appearance & kRaisedField) && (appearance & kBorderlessField)) {
      // Without a border nothing would wipe what was shown before.
      RECT fieldRect{};
      SendMessageW(statusBar, SB_GETRECT, static_cast<WPARAM>(field),
                   reinterpret_cast<LPARAM>(&fieldRect));
      InvalidateRect(statusBar, &fieldRect, TRUE);
    }
  });
}

std::wstring StatusFieldText(int field, int& flags) {
  HWND statusBar = ControlHandle(Window().statusBar);
  if (!statusBar) {
    flags = 0;
    return {};
  }
  const LRESULT lengthAndFlags = SendMessageW(statusBar, SB_GETTEXTLENGTHW, field, 0);
  std::wstring text(LOWORD(lengthAndFlags) + 1, L'\0');
  flags =
      HIWORD(SendMessageW(statusBar, SB_GETTEXTW, field, reinterpret_cast<LPARAM>(text.data())));
  text.resize(LOWORD(lengthAndFlags));
  return text;
}
