#pragma once
// The event loop: every event of the window goes through one dispatch table.

#include "platform/toolkit/ui_event.h"

// Carries out the table's row for the event. False for a close request, which
// ends the loop.
bool DispatchEvent(const UiEvent& event);
// Until the window is asked to close.
void MainLoop();
