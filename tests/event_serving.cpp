/*
 * Lets tests run the window's event handling themselves: every dispatch goes to one shared search
 * control, ServeUntil waits and dispatches until a condition holds or a deadline passes, and
 * ServePending and TakePending empty the queue without waiting.
 */
#include "tests/event_serving.h"

#include <chrono>

#include "window/main_loop.h"

SearchControl& WindowSearch() {
  static SearchControl search;
  return search;
}

bool ServeUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    // Each wait lasts at most 25 ms, so the deadline is checked again soon even when no event
    // comes.
    DispatchEvent(WindowSearch(), WaitEvent(25));
  }
  return true;
}

void ServePending() {
  for (UiEvent event = WaitEvent(0); event.kind != kNoEvent; event = WaitEvent(0)) {
    DispatchEvent(WindowSearch(), event);
  }
}

std::vector<UiEvent> TakePending() {
  std::vector<UiEvent> events;
  for (UiEvent event = WaitEvent(0); event.kind != kNoEvent; event = WaitEvent(0)) {
    // Events of kind kOtherEvent are dropped, and no taken event is dispatched.
    if (event.kind != kOtherEvent) {
      events.push_back(event);
    }
  }
  return events;
}
