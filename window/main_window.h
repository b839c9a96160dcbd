#pragma once
// The main window: its controls at their places, and the rule that lays them
// out again after each size change.

// The items of ResultMenu, and the Return key's item number.
enum MenuItem : int {
  OpenItem = 0,
  OpenFolderItem = 1,
  StartShortcut = 2,
};

// The window's number in events.
inline constexpr int MainWindow = 0;

// Creates the window and everything in it. False when the window cannot be
// created; nothing else is then created.
bool OpenMainWindow();
void LayoutControls();
