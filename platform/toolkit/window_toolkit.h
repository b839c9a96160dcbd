#pragma once
// Building the main window from numbered controls, and the operations that lay
// it out. Each desktop executable links one implementation; nothing here names
// a toolkit. Window thread only. Texts are UTF-8.

#include <string>
#include <vector>

// As a coordinate or size of MoveControl: leave that value as it is. As a
// status field's width: the width that the other fields leave.
inline constexpr int kKeepValue = -65535;
// As a column width: the last column fills what the others leave.
inline constexpr int kAutosizeUseHeader = -2;

// Starts the toolkit for this process. False, with a one-line reason, when
// there is no display to open a window on.
bool StartWindowToolkit(std::string& reason);
// Tells the user why the program cannot open its window (stderr on Linux, a
// message box on Windows).
void ReportStartFailure(const std::string& reason);
// Destroys the window and everything in it, and releases the toolkit.
void StopWindowToolkit();

// The top window, shown and activated with its outer top-left corner at (x, y)
// and a client area of the given size; when part of it would then stand
// outside the screen's available area, it is moved in just far enough, keeping
// its size. False when it cannot be created.
bool CreateTopWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight);
void SetClientSizeBounds(int minWidth, int minHeight, int maxWidth, int maxHeight);

// Docked to the bottom edge over the full width, in its own height.
void CreateStatusBar(int bar, const std::vector<int>& fieldWidths);
// Centred text; never takes the focus, raises no events.
void CreateLabel(int control, const std::string& text, int x, int y, int width, int height);
// Single-line, scrolls sideways; every change of its text and every focus
// change raises a ControlEvent.
void CreateTextField(int control, int x, int y, int width, int height);
// A click (mouse or space bar) raises a ControlEvent.
void CreateButton(int control, const std::string& caption, int x, int y, int width, int height);

struct ListColumn {
  std::string title;
  int width;
};
// A list with a column header: one selected row at most, never sorted; a right
// click and a left double-click anywhere in it, and the Menu key or Shift+F10
// while it has the focus, raise ControlEvents.
void CreateReportList(int view, int x, int y, int width, int height,
                      const std::vector<ListColumn>& columns);
// Choosing item i raises a MenuEvent with item i.
void CreatePopupMenu(int menu, const std::vector<std::string>& items);
// Return (or keypad Enter) without Shift, Ctrl or Alt raises a MenuEvent with
// this item wherever the focus is in the window, before the control sees it.
void RegisterReturnShortcut(int item);

void MoveControl(int control, int x, int y, int width, int height);
void SetColumnWidth(int view, int column, int width);
int ClientWidth(int window);
int ClientHeight(int window);
int StatusHeight(int bar);
// Shows the menu at the mouse position and returns when it has closed; a
// chosen item arrives afterwards as a MenuEvent.
void ShowMenuAtCursor(int menu, int window);
// The same for the keyboard: the menu's top-left corner just below the left
// end of the view's selected row, which is scrolled into view first; at the
// view's top-left corner when no row is selected.
void ShowMenuUnderSelectedRow(int menu, int view);
