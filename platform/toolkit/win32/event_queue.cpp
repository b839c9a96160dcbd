// The wait for the window's events: the message wait that serves the
// worker's calls and feeds the queue that WaitEvent reads, and the keyboard's
// Return shortcut, the menu keys and Tab order applied before a control sees
// the key.

#include <windows.h>

#include <commctrl.h>

#include "platform/toolkit/win32/window.h"

namespace {

// Signalled at the worker's end, until it has woken one wait.
HANDLE watchedHandle = nullptr;

// A call from the worker was served during the last message wait.
bool servedCall = false;

// The context bit of a key message: Alt was held.
constexpr LPARAM kAltDown = 1 << 29;

bool InTopWindow(HWND window) {
  HWND top = TopWindow();
  return top && window && (window == top || IsChild(top, window));
}

bool IsHeld(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

// The keys that open a popup menu from the keyboard: the Menu key, and
// Shift+F10 (a system key) for keyboards without one.
bool IsMenuKey(const MSG& message) {
  if (message.message == WM_KEYDOWN && message.wParam == VK_APPS) {
    return !IsHeld(VK_CONTROL) && !IsHeld(VK_MENU);
  }
  return message.message == WM_SYSKEYDOWN && message.wParam == VK_F10 && IsHeld(VK_SHIFT) &&
         !IsHeld(VK_CONTROL) && !IsHeld(VK_MENU);
}

bool IsList(HWND window) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  return lstrcmpiW(name, WC_LISTVIEWW) == 0;
}

// Return fires the shortcut wherever the focus is in the window; Tab and
// Shift+Tab move the focus through the enabled tab stops in creation order.
// Only the Tab key goes to the dialog manager: its other keys (arrows,
// Escape) would move the focus or raise commands that the window has not.
bool TakenByWindowKeys(MSG& message) {
  if (!InTopWindow(message.hwnd)) {
    return false;
  }
  HWND top = TopWindow();
  if (Window().shortcuts && TranslateAcceleratorW(top, Window().shortcuts, &message)) {
    return true;
  }
  const int control = ControlNumberOf(message.hwnd);
  if (control >= 0 && IsMenuKey(message) && IsList(message.hwnd)) {
    RaiseEvent({.kind = ControlEvent, .control = control, .action = kMenuKey});
    return true;
  }
  // With no window focused at all, the system hands keys to the active
  // window as system keys; Tab without Alt is still Tab.
  HWND focus = GetFocus();
  const bool isTab =
      message.wParam == VK_TAB &&
      (message.message == WM_KEYDOWN ||
       (message.message == WM_SYSKEYDOWN && !focus && (message.lParam & kAltDown) == 0));
  if (!isTab) {
    return false;
  }
  if (focus && focus != top) {
    if (!IsDialogMessageW(top, &message)) {
      return false;
    }
  } else {
    // With no control focused the dialog manager takes Shift+Tab to nothing;
    // here it goes to the last tab stop, as Tab goes to the first.
    HWND first = GetNextDlgTabItem(top, nullptr, FALSE);
    HWND next = IsHeld(VK_SHIFT) ? GetNextDlgTabItem(top, first, TRUE) : first;
    if (next) {
      SetFocus(next);
    }
  }
  SelectRowForTheKeyboard(GetFocus());
  return true;
}

}  // namespace

bool IsWindowThread() {
  return GetCurrentThreadId() == Window().thread;
}

void CallOnWindowThread(const std::function<void()>& operation) {
  SendMessageW(TopWindow(), kCallMessage, 0, reinterpret_cast<LPARAM>(&operation));
}

void CallOnWindowThreadWithRows(const std::function<void()>& append) {
  SendMessageW(TopWindow(), kCallMessage, kRowBatch, reinterpret_cast<LPARAM>(&append));
}

void ServeCall(WPARAM kind, LPARAM operation) {
  // Rows that came before this call are in the list when it runs: the count
  // text, set right after the last rows, never stands over a list that has
  // yet to show them.
  if (kind != kRowBatch) {
    TellListRowCount();
  }
  (*reinterpret_cast<const std::function<void()>*>(operation))();
  servedCall = true;
}

void WakeWhenSignalled(HANDLE handle) {
  watchedHandle = handle;
}

void StopWakingFor(HANDLE handle) {
  if (watchedHandle == handle) {
    watchedHandle = nullptr;
  }
}

UiEvent WaitEvent(int timeoutMs) {
  if (HasRaisedEvents()) {
    return TakeRaisedEvent();
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  servedCall = false;
  for (;;) {
    // Taking a message also serves the calls that the worker sends.
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!TakenByWindowKeys(message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      return HasRaisedEvents() ? TakeRaisedEvent() : UiEvent{.kind = kOtherEvent};
    }
    if (HasRaisedEvents()) {
      return TakeRaisedEvent();
    }
    if (servedCall) {
      return {.kind = kOtherEvent};
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      return {};
    }
    const DWORD handles = watchedHandle ? 1 : 0;
    const DWORD woken =
        MsgWaitForMultipleObjectsEx(handles, &watchedHandle, static_cast<DWORD>(deadline - now),
                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (handles == 1 && woken == WAIT_OBJECT_0) {
      watchedHandle = nullptr;
      return {.kind = kOtherEvent};
    }
    if (woken == WAIT_TIMEOUT || woken == WAIT_FAILED) {
      return {};
    }
  }
}
