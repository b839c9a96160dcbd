#pragma once
// What the window thread hears from the window: one event at a time, taken by
// WaitEvent. The numbers are those that the event loop's table is written in.

enum EventKind : int {
  kNoEvent = 0,  // nothing happened within the time-out
  SizeChanged = 5,
  CloseRequested = 16,
  ControlEvent = 13100,
  MenuEvent = 13101,
};

// Any other kind: the platform handled something that raised none of the events
// above (a repaint, a call from the worker, the worker's end).
inline constexpr int kOtherEvent = 1;

// What happened to ResultView in a ControlEvent.
inline constexpr int kRightClick = 1;
inline constexpr int kDoubleClick = 2;
// The Menu key or Shift+F10 while the view has the keyboard focus.
inline constexpr int kMenuKey = 3;

struct UiEvent {
  int kind = kNoEvent;
  int window = 0;   // always the main window
  int control = 0;  // ControlEvent: the control's number
  int action = 0;   // ControlEvent: what happened to it
  int item = 0;     // MenuEvent: the menu item or shortcut
};

// The next event, or kNoEvent after timeoutMs. Calls that the search worker
// makes on the window are carried out while it waits. Window thread only.
UiEvent WaitEvent(int timeoutMs);
