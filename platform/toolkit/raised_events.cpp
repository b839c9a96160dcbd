#include "platform/toolkit/raised_events.h"

#include <deque>

namespace {

std::deque<UiEvent>& Raised() {
  static std::deque<UiEvent> events;
  return events;
}

}  // namespace

void RaiseEvent(const UiEvent& event) {
  std::deque<UiEvent>& events = Raised();
  // The event loop lays out once for the latest size and closes once; a burst
  // of them while it is busy would only repeat that work.
  const bool coalesces = event.kind == SizeChanged || event.kind == CloseRequested;
  if (coalesces && !events.empty() && events.back().kind == event.kind &&
      events.back().window == event.window) {
    return;
  }
  events.push_back(event);
}

bool HasRaisedEvents() {
  return !Raised().empty();
}

UiEvent TakeRaisedEvent() {
  const UiEvent event = Raised().front();
  Raised().pop_front();
  return event;
}

void DropRaisedEvents() {
  Raised().clear();
}
