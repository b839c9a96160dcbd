#pragma once
// The event loop: every event of the window goes through one dispatch table.

#include "platform/toolkit/ui_event.h"
#include "window/search_control.h"

// Carries out the table's row for the event; `search` runs the window's
// searches. False for a close request, which ends the loop.
bool DispatchEvent(SearchControl& search, const UiEvent& event);
// Until the window is asked to close.
void MainLoop(SearchControl& search);
