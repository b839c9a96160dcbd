#pragma once
// Serving the real window from a GUI test through the program's own event
// wait and dispatch table, as its event loop does.

#include <functional>
#include <vector>

#include "platform/toolkit/ui_event.h"
#include "window/search_control.h"

// The search control of the one window that the GUI tests share, as the
// program has one; each test hands its options in here.
SearchControl& WindowSearch();

// Serves the window until `done` holds; false when it does not within the time.
// The bound only ends a hang: under the 32-bit emulator on a busy machine the
// window's load of 100,000 rows took more than 20 s.
bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 120000);
// Dispatches every event that is waiting, and what they raise in turn.
void ServePending();
// The events that are waiting, taken without dispatching them.
std::vector<UiEvent> TakePending();
