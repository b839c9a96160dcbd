#pragma once
// What the window thread hears from the window: one event at a time, taken by
// WaitEvent.

enum EventKind : int {
  kNoEvent,  // nothing happened within the time-out
  // The platform handled something that raised none of the events below (a
  // repaint, a call from the worker, the worker's end).
  kOtherEvent,
  SizeChanged,
  CloseRequested,
  ControlEvent,
  MenuEvent,
};

// What happened to ResultView in a ControlEvent.
inline constexpr int kRightClick = 1;
inline constexpr int kDoubleClick = 2;
// The Menu key or Shift+F10 while the view has the keyboard focus.
inline constexpr int kMenuKey = 3;

struct UiEvent {
  EventKind kind = kNoEvent;
  int window = 0;   // always the main window
  int control = 0;  // ControlEvent: the control's number
  int action = 0;   // ControlEvent: what happened to it
  int item = 0;     // MenuEvent: the menu item or shortcut
};

// The next event, or kNoEvent after timeoutMs. Calls that the search worker
// makes on the window are carried out while it waits. Window thread only.
UiEvent WaitEvent(int timeoutMs);
