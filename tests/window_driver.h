#pragma once
// What the window contract cases (window_contract_test.cpp) need of the real
// window: its controls driven as a user drives them, and read back as they
// show. Each GUI test program links one implementation, written against its
// toolkit: qt_window_driver.cpp and win32/win32_window_driver.cpp.
// Texts are UTF-8; geometry is in the toolkit's pixels.

#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/ui_event.h"

enum Modifier : unsigned { kNoModifier = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
// The drivers map these by their values: a new key goes at the end.
enum class Key { kReturn, kKeypadEnter, kTab, kDown, kEnd, kBackspace, kMenu, kF10 };

// In place of a control number: no control focused, and the window itself
// focused (the same to the user; to Win32 a key then has another way in).
inline constexpr int kNoControl = -1;
inline constexpr int kWindowItself = -2;
// In place of a row: empty space in the list. In place of a menu item: the
// menu closed without a choice.
inline constexpr int kNoRow = -1;
inline constexpr int kNoItem = -1;

// The path that an absolute path on this system has for a relative one
// written with "/": "/x/0.txt" or "C:\x\0.txt".
std::string AbsolutePath(const std::string& relative);

// Until the top window is active and takes keys.
bool WaitUntilWindowActive();
// No modifier key held down any longer, whatever a test left.
void LetGoOfTheKeys();
// Pressed and released where the keyboard focus is, as the system delivers
// it; answers the events it raised, taken without dispatching them.
std::vector<UiEvent> PressKey(Key key, unsigned modifiers = kNoModifier);
// The text typed into the field character by character.
void TypeInto(int field, const std::string& text);
// `text` put on the clipboard and pasted into the field with Ctrl+V, its
// cursor at `cursor`.
void PasteInto(int field, int cursor, const std::string& text);

// The keyboard focus on a control, on none, or on the window itself.
void Focus(int control);
// The control that has the keyboard focus, or kNoControl.
int FocusedControl();
bool IsEnabled(int control);
// A label's, a button's or a field's text as the control shows it.
std::string Caption(int control);
std::string StatusText(int field);
enum class Frame { kSunken, kRaised, kNone };
Frame StatusFrame(int field);

// The rows that the list itself shows, and what it shows in a cell.
int ShownRowCount();
std::string ShownCell(int row, int column);
void ClickRow(int row);
void ClickBelowTheRows();
void RightClickRow(int row);
void DoubleClickRow(int row);
void ClickColumnTitle(int column);
void SelectNoRow();
void ScrollToTheTop();
// Whether the whole row is in view; whether none of it is.
bool RowInView(int row);
bool RowOutOfView(int row);

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};
inline std::string Show(const PixelRect& rect) {
  return "(" + std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
         std::to_string(rect.width) + "x" + std::to_string(rect.height) + ")";
}
// A control's place in the client area of the top window.
PixelRect ControlPlace(int control);
// Where a control at this place in 96-DPI units stands in pixels.
PixelRect Pixels(int x, int y, int width, int height);
int Pixels(int units);
int ColumnWidth(int column);
// The list's width inside its frame, and the least width of its last column.
int ListInsideWidth();
int LeastLastColumnWidth();
// Status field 1 takes what field 0's 700 units leave of a client width, as
// exactly as the toolkit tells it.
void ExpectProgressFieldWidth(int clientWidth);
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
// The list's top-left corner, and the left end of a row's lower edge, on the
// screen.
ScreenPoint ListCorner();
ScreenPoint BelowRow(int row);
int ScreenBottom();
// Once the next popup menu is up (inside its own loop), notes where it shows
// if it is the row menu, then chooses `item` in it by the keyboard, with
// Return, or closes it with Escape (kNoItem).
void ChooseInTheNextMenu(int item);
// Where the row menu last showed on the screen since ChooseInTheNextMenu; an
// empty rectangle if it did not.
PixelRect RowMenuPlace();
// Asks the window system for a client area of this size in units.
void ResizeClient(int width, int height);
void Minimise();
void Restore();
// The user's close request: `times` clicks on the close box or its like.
void RequestClose(int times);
bool WindowShown();

// What the window showed when rows reached the list itself: how many rows it
// then showed, status field 0's text and the start button's caption.
struct RowsArrival {
  int shownRows = 0;
  std::string status;
  std::string caption;
};
// Notes each arrival from now on, until NotedRowsArrivals answers the notes.
void NoteRowsArrivals();
std::vector<RowsArrival> NotedRowsArrivals();

// The top window's title, a list column's title, and the texts of a popup
// menu's items in order.
std::string WindowTitle();
std::string ColumnTitle(int column);
std::vector<std::string> MenuItemTexts(int menu);
// What the window looks like as it opens in what only this toolkit tells: its
// frame, styles, icon, fonts, bounds and place on the screen. Each toolkit's
// GUI test defines it; the contract's start-up case calls it before any case
// has touched the window.
void ExpectToolkitStateAfterStartUp();

// What a screen reader finds through the toolkit's accessibility layer (Qt's
// interfaces, Windows' oleacc). False where the layer does not answer at all,
// as under some Wine builds.
bool AccessibilityAnswers();
// The name that it reads for a control.
std::string AccessibleName(int control);
// Whether it reads the control as a field to type into.
bool ReadAsTextField(int control);
// The text of the label that it takes as the field's: Qt names it by a
// relation, Windows takes the label that stands before the field in creation
// order.
std::string AccessibleLabel(int field);
// What it reads for status field 0, as a part of the status bar.
std::string AccessibleStatusText();

// Each change of status field 0's text from now on, in order, until
// NotedStatusTexts answers them. Win32 tells each text as it is set; Qt tells
// none, so its field is looked at before each call that another thread makes
// on the window, or that the window thread was asked to make from its loop,
// and at the end. That sees every text the worker sets, but not one that the
// window thread sets and replaces in one go (as for a run let go).
void NoteStatusTexts();
std::vector<std::string> NotedStatusTexts();
// Whether NotedStatusTexts sees every text (Win32) or not (Qt).
extern const bool kEveryStatusTextNoted;

// A click on a button as the user makes it: its event waits for the event
// loop.
void ClickButton(int control);

// Calls `call` from the window thread's next wait that serves the window's
// messages once `afterMs` has passed.
void CallFromTheWindowLoop(std::function<void()> call, int afterMs = 0);
// A click on the start button as the window delivers it: the event that the
// event loop is to dispatch.
UiEvent StartButtonClick();
