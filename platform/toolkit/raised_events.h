#pragma once
// The events that a toolkit's window raised and WaitEvent has yet to take, in
// the order raised. Window thread only.

#include "platform/toolkit/ui_event.h"

// Queues an event for WaitEvent. A size change or close request equal to the
// last event still waiting is not queued twice.
void RaiseEvent(const UiEvent& event);
bool HasRaisedEvents();
// The oldest event waiting; call only when there is one.
UiEvent TakeRaisedEvent();
// Drops every event waiting: they were meant for a window that has gone.
void DropRaisedEvents();
