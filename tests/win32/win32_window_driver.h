#pragma once
// The Win32 window driver's own means, for what the Windows GUI tests check
// beyond the window contract: keys by virtual-key code, the list's rows by
// their rectangles, the controls' windows.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/toolkit/ui_event.h"
#include "tests/window_driver.h"

HWND Handle(int control);
std::wstring TextOf(HWND window);
// The top window's client area in pixels.
SIZE ClientPixels();

// Holds the modifier keys down in this thread's key state, as the system
// does for the messages of real keystrokes.
void HoldModifiers(unsigned modifiers);
// A key pressed and released where the keyboard focus is; answers the events
// it raised. With no window focused the system hands every key to the active
// window as a system key.
std::vector<UiEvent> PressVirtualKey(WPARAM key, unsigned modifiers = kNoModifier);

LPARAM PointIn(const RECT& rect);
RECT RowRect(int row);
void ClickList(UINT down, UINT up, WPARAM buttons, LPARAM at);
