// The labels, text fields, buttons and the popup menu of the main window, and
// the window operations on their texts and enabled states.

#include <windows.h>

#include <commctrl.h>

#include "platform/system/windows/wide_text.h"
#include "platform/toolkit/win32/window.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

// Menu item i has the command i + 1: TrackPopupMenu answers 0 for no choice.
constexpr UINT kFirstMenuCommand = 1;

// What stands before the first line break.
std::wstring FirstLine(const wchar_t* text) {
  const std::wstring whole(text ? text : L"");
  return whole.substr(0, whole.find_first_of(L"\r\n"));
}

std::wstring ClipboardText(HWND owner) {
  std::wstring text;
  if (!OpenClipboard(owner)) {
    return text;
  }
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* locked = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = locked;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// A single-line field keeps one line. Text that reaches it with a line break
// (a paste, a set text) keeps what stands before the first one: a line break
// that the field does not show would make a term match nothing or a path name
// no folder.
LRESULT CALLBACK SingleLineField(HWND field, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                 DWORD_PTR) {
  switch (message) {
    case WM_PASTE: {
      const std::wstring line = FirstLine(ClipboardText(field).c_str());
      SendMessageW(field, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
      return 0;
    }
    case WM_SETTEXT: {
      const std::wstring line = FirstLine(reinterpret_cast<const wchar_t*>(lParam));
      return DefSubclassProc(field, message, wParam, reinterpret_cast<LPARAM>(line.c_str()));
    }
    default:
      return DefSubclassProc(field, message, wParam, lParam);
  }
}

}  // namespace

void CreateLabel(int control, const std::string& text, int x, int y, int width, int height) {
  CreateChild(control, 0, WC_STATICW, Utf16Of(text), SS_CENTER, x, y, width, height);
}

void CreateTextField(int control, int x, int y, int width, int height) {
  HWND field = CreateChild(control, WS_EX_CLIENTEDGE, WC_EDITW, L"", ES_AUTOHSCROLL | WS_TABSTOP, x,
                           y, width, height);
  SetWindowSubclass(field, SingleLineField, 0, 0);
}

void CreateButton(int control, const std::string& caption, int x, int y, int width, int height) {
  CreateChild(control, 0, WC_BUTTONW, Utf16Of(caption), BS_PUSHBUTTON | WS_TABSTOP, x, y, width,
              height);
}

void CreatePopupMenu(int menu, const std::vector<std::string>& items) {
  HMENU popup = ::CreatePopupMenu();
  for (std::size_t i = 0; i < items.size(); ++i) {
    AppendMenuW(popup, MF_STRING, kFirstMenuCommand + i, Utf16Of(items[i]).c_str());
  }
  Window().menus[menu] = popup;
}

void ShowMenuAt(int menu, POINT corner) {
  HMENU popup = PopupMenuHandle(menu);
  if (!popup) {
    return;
  }
  HWND top = TopWindow();
  // A menu of a window that is not in the foreground would not close when
  // the user clicks elsewhere.
  SetForegroundWindow(top);
  const UINT chosen = TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
                                     corner.x, corner.y, 0, top, nullptr);
  PostMessageW(top, WM_NULL, 0, 0);
  if (chosen >= kFirstMenuCommand) {
    RaiseEvent({.kind = MenuEvent, .item = static_cast<int>(chosen - kFirstMenuCommand)});
  }
}

void ShowMenuAtCursor(int menu, int) {
  POINT cursor{};
  GetCursorPos(&cursor);
  ShowMenuAt(menu, {cursor.x - 1, cursor.y - 1});
}

void SetControlText(int control, const std::string& text) {
  OnWindowThread([&] {
    TellListRowCount();
    if (HWND window = ControlHandle(control)) {
      // A text field reports the change itself (EN_CHANGE), also when the
      // text stays the same.
      SetWindowTextW(window, Utf16Of(text).c_str());
    }
  });
}

std::string GetControlText(int control) {
  return OnWindowThread([&] {
    HWND window = ControlHandle(control);
    if (!window) {
      return std::string();
    }
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8Of(text);
  });
}

void DisableControl(int control, bool disabled) {
  OnWindowThread([&] {
    TellListRowCount();
    if (HWND window = ControlHandle(control)) {
      // The system would leave no window with the focus, and the keys would
      // reach none; the top window takes it, so Tab and Shift+Tab go on from
      // there to the first and the last control.
      if (disabled && GetFocus() == window) {
        SetFocus(TopWindow());
      }
      EnableWindow(window, !disabled);
    }
  });
}
