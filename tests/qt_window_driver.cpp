// The window contract's driver for the Qt window under the offscreen
// platform: real key and mouse events through QTest to the real widgets.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/window_ops.h"
#include "search/run.h"
#include "tests/event_serving.h"
#include "tests/qt_window_driver.h"
#include "tests/window_driver.h"
#include "window/controls.h"

namespace {

// qobject_cast gives null when the control's widget is no QLineEdit, and callers use the result
// unchecked, so `control` must name a text field.
QLineEdit* Field(int control) {
  return qobject_cast<QLineEdit*>(ControlWidget(control));
}

QTreeView* List() {
  return qobject_cast<QTreeView*>(ControlWidget(ResultView));
}

// Each of kShift, kCtrl and kAlt maps to its Qt modifier and any other bit is dropped; kShift |
// kCtrl gives ShiftModifier | ControlModifier.
Qt::KeyboardModifiers QtModifiers(unsigned modifiers) {
  Qt::KeyboardModifiers qt = Qt::NoModifier;
  qt |= (modifiers & kShift) ? Qt::ShiftModifier : Qt::NoModifier;
  qt |= (modifiers & kCtrl) ? Qt::ControlModifier : Qt::NoModifier;
  qt |= (modifiers & kAlt) ? Qt::AltModifier : Qt::NoModifier;
  return qt;
}

PixelRect PlaceOf(const QRect& rect) {
  return {rect.x(), rect.y(), rect.width(), rect.height()};
}

ScreenPoint PointOf(const QPoint& point) {
  return {point.x(), point.y()};
}

// Only the first column's cell is used; visualRect gives it in viewport coordinates, which is what
// RowCentre and the viewport clicks rely on.
QRect RowRect(int row) {
  return List()->visualRect(List()->model()->index(row, 0));
}

// Written by the callback that ChooseInTheNextMenu hands to WhenShown, only when the popup is the
// result menu, and read by RowMenuPlace.
PixelRect rowMenuPlace;

// Status field 0's texts, in order, with no text repeated back to back.
std::vector<std::string> statusTexts;

void NoteStatusText() {
  const std::string text = StatusText(0);
  // A text equal to the last noted one is skipped, so notes of "a", "a", "b", "a" keep "a", "b",
  // "a".
  if (statusTexts.empty() || statusTexts.back() != text) {
    statusTexts.push_back(text);
  }
}

// Another thread's call on the window, and a call queued from the window
// thread, arrive as meta-call events.
class StatusTextNotes : public QObject {
 protected:
  // Runs before the meta-call is delivered and returns false so the call still reaches its
  // receiver. Each note therefore holds the text shown before that call ran, and the last change
  // is caught by the extra NoteStatusText in NotedStatusTexts.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) {
      NoteStatusText();
    }
    return false;
  }
};
std::unique_ptr<StatusTextNotes> statusTextNotes;

std::vector<RowsArrival> arrivals;
// Kept so that NoteRowsArrivals and NotedRowsArrivals can cut the earlier connection.
QMetaObject::Connection arrivalsNoted;

}  // namespace

QPoint RowCentre(int row) {
  return RowRect(row).center();
}

// The popup or dialog runs its own event loop, and the call that opened it does not return until
// it closes, so a 10 ms timer on qApp polls from inside that loop. The timer is stopped before
// `act` runs, so `act` runs once. deleteLater defers the deletion until the lambda has returned.
// An active popup is chosen over a modal dialog.
void WhenShown(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, act] {
    QWidget* shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                       : QApplication::activeModalWidget();
    if (shown && shown->isVisible()) {
      poll->stop();
      poll->deleteLater();
      act(shown);
    }
  });
  poll->start(10);
}

// Puts "/" in front, so "a/b" becomes "/a/b".
std::string AbsolutePath(const std::string& relative) {
  return "/" + relative;
}

void LetGoOfTheKeys() {
  // QTest lets go of each key it presses.
}

bool WaitUntilWindowActive() {
  // A dialog or popup of an earlier test may have taken the activation.
  TopWindow()->activateWindow();
  // Returns false if the window did not become active before QTest's wait ran out.
  return QTest::qWaitForWindowActive(TopWindow());
}

std::vector<UiEvent> PressKey(Key key, unsigned modifiers) {
  QWidget* focus = QApplication::focusWidget();
  // Keys go to the focused widget, or to the top window when nothing has focus.
  QWidget* target = focus ? focus : TopWindow();
  Qt::KeyboardModifiers qtModifiers = QtModifiers(modifiers);
  // Qt's key for each Key, in the order of their values.
  constexpr Qt::Key kQtKeys[] = {Qt::Key_Return, Qt::Key_Enter,     Qt::Key_Tab,  Qt::Key_Down,
                                 Qt::Key_End,    Qt::Key_Backspace, Qt::Key_Menu, Qt::Key_F10};
  // kQtKeys is indexed by the Key value, so its order must follow the Key enum; a new Key needs
  // its Qt key at the same place.
  Qt::Key qtKey = kQtKeys[static_cast<int>(key)];
  if (key == Key::kKeypadEnter) {
    // The keypad Enter is Qt::Key_Enter with the keypad modifier.
    qtModifiers |= Qt::KeypadModifier;
  } else if (key == Key::kTab && (modifiers & kShift)) {
    // Shift+Tab reaches a widget as Backtab.
    qtKey = Qt::Key_Backtab;
    // Shift is dropped once the key is Backtab, so widgets get plain Backtab.
    qtModifiers &= ~Qt::ShiftModifier;
  }
  QTest::keyClick(target, qtKey, qtModifiers);
  return TakePending();
}

void TypeInto(int field, const std::string& text) {
  // The loop walks UTF-16 units, so a character outside the Basic Multilingual Plane goes out as
  // two key events, one for each surrogate.
  for (const QChar c : QString::fromStdString(text)) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(Field(field), c.toLatin1());
    } else {
      // QTest knows keys for ASCII only; a character beyond it is the text of
      // a key without a code, as an input method sends it.
      QTest::sendKeyEvent(QTest::Click, Field(field), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }
}

void PasteInto(int field, int cursor, const std::string& text) {
  // The cursor is placed first so Ctrl+V inserts at `cursor`. The clipboard text is set before the
  // key, and ServePending then handles what the paste caused.
  Field(field)->setCursorPosition(cursor);
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  QTest::keyClick(Field(field), Qt::Key_V, Qt::ControlModifier);
  ServePending();
}

void Focus(int control) {
  // A negative control means the top window itself.
  if (control < 0) {
    TopWindow()->setFocus();
  } else {
    ControlWidget(control)->setFocus();
  }
}

int FocusedControl() {
  QWidget* focus = QApplication::focusWidget();
  // Scans ids from ResultView to StatusBar, which assumes the controls lie in that range without
  // gaps. It gives kNoControl when nothing has focus or the focus is elsewhere.
  for (int control = ResultView; control <= StatusBar; ++control) {
    if (focus && ControlWidget(control) == focus) {
      return control;
    }
  }
  return kNoControl;
}

bool IsEnabled(int control) {
  return ControlWidget(control)->isEnabled();
}

std::string Caption(int control) {
  // Buttons give their own text; any other control goes through GetControlText.
  if (auto* button = qobject_cast<QAbstractButton*>(ControlWidget(control))) {
    return button->text().toStdString();
  }
  return GetControlText(control);
}

std::string StatusText(int field) {
  return StatusFieldText(field).toStdString();
}

Frame StatusFrame(int field) {
  // A raised panel gives kRaised, no frame gives kNone, and any other style gives kSunken. The
  // field's widget must be a QFrame, because the cast result is used unchecked.
  switch (qobject_cast<QFrame*>(StatusFieldWidget(field))->frameStyle()) {
    case QFrame::Panel | QFrame::Raised:
      return Frame::kRaised;
    case QFrame::NoFrame:
      return Frame::kNone;
    default:
      return Frame::kSunken;
  }
}

int ShownRowCount() {
  return List()->model()->rowCount();
}

std::string ShownCell(int row, int column) {
  return List()->model()->index(row, column).data().toString().toStdString();
}

void ClickRow(int row) {
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(row));
}

void ClickBelowTheRows() {
  // 10 px in from the left and 3 px above the viewport's bottom edge, a place with no row only
  // when the rows do not fill the view.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                    QPoint(10, List()->viewport()->height() - 3));
}

void RightClickRow(int row) {
  QTest::mouseClick(List()->viewport(), Qt::RightButton, {},
                    row == kNoRow ? QPoint(20, 20) : RowCentre(row));
}

void DoubleClickRow(int row) {
  QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, RowCentre(row));
}

void ClickColumnTitle(int column) {
  QHeaderView* header = List()->header();
  // 20 px right of where the column starts and half way down the header.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionPosition(column) + 20, header->height() / 2));
}

void SelectNoRow() {
  List()->clearSelection();
}

void ScrollToTheTop() {
  List()->scrollToTop();
}

bool RowInView(int row) {
  // The whole row must lie inside the viewport, while RowOutOfView needs no overlap at all, so a
  // row that is only partly shown is neither.
  return List()->viewport()->rect().contains(RowRect(row));
}

bool RowOutOfView(int row) {
  return !List()->viewport()->rect().intersects(RowRect(row));
}

ScreenPoint ListCorner() {
  // The corner of the list widget itself, not of its viewport, in screen coordinates.
  return PointOf(List()->mapToGlobal(QPoint(0, 0)));
}

ScreenPoint BelowRow(int row) {
  const QRect cell = RowRect(row);
  // QRect's bottom() is its last pixel row, so bottom() + 1 is the first pixel row under the row,
  // mapped to the screen.
  return PointOf(List()->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 1)));
}

int ScreenBottom() {
  const QRect screen = TopWindow()->screen()->geometry();
  // One past the screen's last pixel row.
  return screen.y() + screen.height();
}

void ChooseInTheNextMenu(int item) {
  // Cleared first, so after a menu other than the result menu RowMenuPlace stays empty. This must
  // be called before whatever opens the menu, because WhenShown then waits for the popup.
  rowMenuPlace = {};
  WhenShown([item](QWidget* popup) {
    if (popup == ControlWidget(ResultMenu)) {
      rowMenuPlace = PlaceOf(QRect(popup->pos(), popup->size()));
    }
    // kNoItem dismisses the menu with Escape, choosing nothing.
    if (item == kNoItem) {
      QTest::keyClick(popup, Qt::Key_Escape);
      return;
    }
    auto* menu = qobject_cast<QMenu*>(popup);
    // `item` indexes the menu's actions in order.
    menu->setActiveAction(menu->actions()[item]);
    QTest::keyClick(popup, Qt::Key_Return);
  });
}

PixelRect RowMenuPlace() {
  return rowMenuPlace;
}

PixelRect ControlPlace(int control) {
  return PlaceOf(ControlWidget(control)->geometry());
}

PixelRect Pixels(int x, int y, int width, int height) {
  return {x, y, width, height};
}

// Qt geometry is already in pixels, so units pass through unchanged.
int Pixels(int units) {
  return units;
}

int ColumnWidth(int column) {
  return List()->header()->sectionSize(column);
}

int ListInsideWidth() {
  return List()->viewport()->width();
}

int LeastLastColumnWidth() {
  // Column 1's size hint is used as the least width of the last column.
  return List()->header()->sectionSizeHint(1);
}

void ExpectProgressFieldWidth(int clientWidth) {
  // The progress field must be 700 px narrower than the client area, and never below 0: a width of
  // 900 gives 200, and 600 gives 0.
  EXPECT_EQ(StatusFieldWidget(1)->width(), std::max(clientWidth - 700, 0)) << clientWidth;
}

void ResizeClient(int width, int height) {
  TopWindow()->resize(width, height);
}

void Minimise() {
  TopWindow()->showMinimized();
}

void Restore() {
  TopWindow()->showNormal();
}

void RequestClose(int times) {
  // Each pass is a separate close request to the top window.
  for (int i = 0; i < times; ++i) {
    TopWindow()->close();
  }
}

bool WindowShown() {
  return TopWindow()->isVisible();
}

void CallFromTheWindowLoop(std::function<void()> call, int afterMs) {
  if (afterMs == 0) {
    // With no delay the call is queued and runs at a later turn of the event loop, never inside
    // this function; otherwise a single-shot timer runs it after `afterMs`.
    QMetaObject::invokeMethod(qApp, std::move(call), Qt::QueuedConnection);
  } else {
    QTimer::singleShot(afterMs, qApp, std::move(call));
  }
}

UiEvent StartButtonClick() {
  QTest::mouseClick(qobject_cast<QPushButton*>(ControlWidget(StartButton)), Qt::LeftButton);
  return WaitEvent(0);
}

void NoteRowsArrivals() {
  arrivals.clear();
  // Cuts any earlier connection first, so repeated calls do not note each insertion twice.
  QObject::disconnect(arrivalsNoted);
  arrivalsNoted = QObject::connect(List()->model(), &QAbstractItemModel::rowsInserted, [] {
    // rowsInserted comes after the rows are in, so the count includes them, along with the status
    // text and the start button's caption at that moment.
    arrivals.push_back({ShownRowCount(), StatusText(0), Caption(StartButton)});
  });
}

std::vector<RowsArrival> NotedRowsArrivals() {
  QObject::disconnect(arrivalsNoted);
  // Disconnects before taking the list, and std::exchange leaves it empty for the next round.
  return std::exchange(arrivals, {});
}

const bool kEveryStatusTextNoted = false;

void NoteStatusTexts() {
  // Seeded with the current text so that only later changes count. The filter sits on qApp, which
  // sees events bound for every object in the application.
  statusTexts = {StatusText(0)};
  statusTextNotes = std::make_unique<StatusTextNotes>();
  qApp->installEventFilter(statusTextNotes.get());
}

std::vector<std::string> NotedStatusTexts() {
  NoteStatusText();
  statusTextNotes.reset();
  std::vector<std::string> texts = std::exchange(statusTexts, {});
  // The seed is dropped, so a status that goes "Ready", "Searching", "Done" after noting began
  // with "Ready" gives {"Searching", "Done"}, and no change at all gives an empty list.
  texts.erase(texts.begin());
  return texts;
}

void ClickButton(int control) {
  QTest::mouseClick(qobject_cast<QAbstractButton*>(ControlWidget(control)), Qt::LeftButton);
}

namespace {

// Every interface below `root`, depth first: what a screen reader can reach
// from the top window.
void CollectAccessible(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& all) {
  for (int i = 0; i < root->childCount(); ++i) {
    // A child may be null and is then skipped along with its subtree; the walk is depth first,
    // parent before children.
    if (QAccessibleInterface* child = root->child(i)) {
      all.push_back(child);
      CollectAccessible(child, all);
    }
  }
}

// Gives null when no interface reachable from the top window belongs to `object`, so a widget left
// out of that tree counts as not reached.
QAccessibleInterface* Reached(QObject* object) {
  std::vector<QAccessibleInterface*> all;
  if (QAccessibleInterface* top = QAccessible::queryAccessibleInterface(TopWindow())) {
    CollectAccessible(top, all);
  }
  const auto found = std::find_if(all.begin(), all.end(), [object](QAccessibleInterface* part) {
    return part->object() == object;
  });
  return found == all.end() ? nullptr : *found;
}

}  // namespace

bool AccessibilityAnswers() {
  return QAccessible::queryAccessibleInterface(TopWindow()) != nullptr;
}

std::string AccessibleName(int control) {
  QAccessibleInterface* part = Reached(ControlWidget(control));
  // An empty string stands for a control that cannot be reached.
  return part ? part->text(QAccessible::Name).toStdString() : "";
}

bool ReadAsTextField(int control) {
  QAccessibleInterface* part = Reached(ControlWidget(control));
  return part && part->role() == QAccessible::EditableText;
}

std::string AccessibleLabel(int field) {
  QAccessibleInterface* part = Reached(ControlWidget(field));
  if (!part) {
    return "";
  }
  const auto labelledBy = part->relations(QAccessible::Label);
  // Only a single label relation counts; none or several give an empty string.
  return labelledBy.size() == 1 ? labelledBy.front().first->text(QAccessible::Name).toStdString()
                                : "";
}

std::string AccessibleStatusText() {
  QAccessibleInterface* part = Reached(StatusFieldWidget(0));
  // The text counts only when field 0 reads as static text whose parent is a status bar.
  if (!part || part->role() != QAccessible::StaticText || !part->parent() ||
      part->parent()->role() != QAccessible::StatusBar) {
    return "";
  }
  return part->text(QAccessible::Name).toStdString();
}

std::string WindowTitle() {
  return TopWindow()->windowTitle().toStdString();
}

std::string ColumnTitle(int column) {
  return List()->model()->headerData(column, Qt::Horizontal).toString().toStdString();
}

std::vector<std::string> MenuItemTexts(int menu) {
  std::vector<std::string> texts;
  // One text for each action of the menu, in the menu's order.
  for (const QAction* action : qobject_cast<QMenu*>(ControlWidget(menu))->actions()) {
    texts.push_back(action->text().toStdString());
  }
  return texts;
}
