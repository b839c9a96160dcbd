// The window toolkit on Qt Widgets: the top window and its numbered controls,
// the window operations, and the event queue that WaitEvent reads.

#include "platform/qt/window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QValidator>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#include "platform/held_rows.h"
#include "platform/qt/result_list.h"
#include "platform/qt/status_bar.h"
#include "platform/qt/text_field.h"
#include "platform/window_ops.h"
#include "platform/window_toolkit.h"

namespace {

constexpr int kControlSlots = 16;
constexpr char kNoDisplayReason[] =
    "no display to open a window on (use varimo-cli for searching without one)";

// What happened to a text field or button; the event loop does not tell them apart.
constexpr int kTextChanged = 0x300;
constexpr int kFocusGained = 0x100;
constexpr int kFocusLost = 0x200;
constexpr int kClicked = 0;

class TopWindowWidget : public QWidget {
 public:
  QWidget* statusBar = nullptr;
  // The size that the window gets at creation is no size change.
  bool reportsSizes = false;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (isMinimized()) {
      return;
    }
    if (statusBar) {
      DockStatusBar(statusBar);
    }
    if (reportsSizes) {
      RaiseEvent({.kind = SizeChanged});
    }
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && reportsSizes &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
        !isMinimized()) {
      RaiseEvent({.kind = SizeChanged});
    }
  }
  // Closing is the event loop's decision: the window only reports the request.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    RaiseEvent({.kind = CloseRequested});
  }
};

struct QtWindow {
  std::unique_ptr<QApplication> application;
  TopWindowWidget* top = nullptr;
  std::array<QWidget*, kControlSlots> controls{};
  std::deque<UiEvent> events;
  int returnItem = -1;
  std::unique_ptr<QObject> eventFilter;
  // The label made last: the next text field is known by its text.
  QLabel* lastLabel = nullptr;
};

QtWindow& Window() {
  static QtWindow window;
  return window;
}

int ControlNumberOf(const QObject* object) {
  for (int i = 0; i < kControlSlots; ++i) {
    if (Window().controls[i] == object) {
      return i;
    }
  }
  return -1;
}

bool InTopWindow(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  return widget && Window().top && (widget == Window().top || Window().top->isAncestorOf(widget));
}

bool IsReturnWithoutModifiers(const QKeyEvent* key) {
  const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  return isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The keys that open a popup menu from the keyboard: the Menu key, and
// Shift+F10 for keyboards without one.
bool IsMenuKey(const QKeyEvent* key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Menu && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) ||
         (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// Seen by the application before any widget: the Return shortcut, the text
// fields' focus changes and the mouse in the result list.
class WindowEventFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        if (Window().returnItem >= 0 && IsReturnWithoutModifiers(static_cast<QKeyEvent*>(event)) &&
            InTopWindow(watched)) {
          RaiseEvent({.kind = MenuEvent, .item = Window().returnItem});
          return true;
        }
        if (IsMenuKey(static_cast<QKeyEvent*>(event)) && qobject_cast<QTreeView*>(watched) &&
            ControlNumberOf(watched) >= 0) {
          RaiseEvent(
              {.kind = ControlEvent, .control = ControlNumberOf(watched), .action = kMenuKey});
          return true;
        }
        break;
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        if (qobject_cast<QLineEdit*>(watched) && ControlNumberOf(watched) >= 0) {
          RaiseEvent({.kind = ControlEvent,
                      .control = ControlNumberOf(watched),
                      .action = event->type() == QEvent::FocusIn ? kFocusGained : kFocusLost});
        }
        break;
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
        RaiseListMouseEvent(watched, static_cast<QMouseEvent*>(event));
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static void RaiseListMouseEvent(QObject* watched, const QMouseEvent* mouse) {
    auto* view = qobject_cast<QTreeView*>(watched->parent());
    if (!view || watched != view->viewport() || ControlNumberOf(view) < 0) {
      return;
    }
    if (mouse->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton) {
      RaiseEvent({.kind = ControlEvent, .control = ControlNumberOf(view), .action = kDoubleClick});
    } else if (mouse->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
      RaiseEvent({.kind = ControlEvent, .control = ControlNumberOf(view), .action = kRightClick});
    }
  }
};

// A single-line field keeps one line. Text that reaches it with a line break
// (a paste, a drop, a set text) keeps what stands before the first one: a line
// feed that the field does not show would make a term match nothing or a path
// name no folder. The cursor stands at the end of what was just inserted, so
// the rest of the insertion is what goes.
class FirstLineOnly : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& cursor) const override {
    const qsizetype lineBreak = FirstLineBreak(text);
    if (lineBreak >= 0) {
      const qsizetype insertionEnd = cursor > lineBreak ? cursor : text.size();
      text.remove(lineBreak, insertionEnd - lineBreak);
      cursor = static_cast<int>(lineBreak);
    }
    return Acceptable;
  }

 private:
  static qsizetype FirstLineBreak(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      if (text[i] == u'\n' || text[i] == u'\r') {
        return i;
      }
    }
    return -1;
  }
};

// A platform that cannot be opened is fatal to Qt; the program says why in its
// own words and ends without a core dump. Qt's own lines would only repeat it.
void FailWithoutDisplay(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "varimo: %s\n", kNoDisplayReason);
    std::_Exit(1);
  }
}

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

QTreeView* ListView(int view) {
  return qobject_cast<QTreeView*>(ControlWidget(view));
}

void PlaceControl(int control, QWidget* widget, int x, int y, int width, int height) {
  Window().controls[control] = widget;
  widget->setGeometry(x, y, width, height);
  widget->show();
}

// Shows the popup menu with its top-left corner at a screen position and
// returns when it has closed; a chosen item is raised as a MenuEvent.
void ShowMenuAt(int menu, const QPoint& corner) {
  auto* popup = qobject_cast<QMenu*>(ControlWidget(menu));
  if (!popup) {
    return;
  }
  Window().top->raise();
  Window().top->activateWindow();
  if (QAction* chosen = popup->exec(corner)) {
    RaiseEvent({.kind = MenuEvent, .item = chosen->data().toInt()});
  }
}

// A window that would stand partly outside the screen's available area, on a
// small or scaled screen, moves in just far enough and keeps its size; where it
// fits it stays. The frame counts as far as the platform knows it by now.
void MoveOntoScreen(QWidget* top) {
  const QRect area = top->screen()->availableGeometry();
  const QRect frame = top->frameGeometry();
  const QPoint inside(
      std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width())),
      std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height())));
  if (inside != frame.topLeft()) {
    top->move(inside);
  }
}

// Qt's own texts (the text fields' context menu, the folder chooser) in the
// language of the system's locale; the program's own texts are German anyway.
// Without a translation for the locale they stay English.
void LoadQtTranslations() {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  }
}

// The installed theme's icon, else the renderings built into the program.
QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/varimo-%1.png").arg(size), QSize(size, size));
  }
  return QIcon::fromTheme(QStringLiteral("varimo"), icon);
}

// The top window is a frame to assistive technology, not a filler panel;
// the status bar and its fields say what they are and show.
QAccessibleInterface* AccessibleWindowPart(const QString&, QObject* object) {
  if (auto* top = dynamic_cast<TopWindowWidget*>(object)) {
    return new QAccessibleWidget(top, QAccessible::Window);
  }
  return AccessibleStatusPart(object);
}

}  // namespace

bool IsWindowThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

void CallOnWindowThread(const std::function<void()>& operation) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), operation, Qt::BlockingQueuedConnection);
}

void HandOverHeldRows() {
  HeldRows& held = RowsHeldByThisThread();
  if (held.rows.empty()) {
    return;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&held] {
        if (QTreeView* list = ListView(held.view)) {
          AppendListRows(list, std::move(held.rows));
        }
      },
      Qt::BlockingQueuedConnection);
  held.rows.clear();
}

QWidget* TopWindow() {
  return Window().top;
}

QWidget* ControlWidget(int control) {
  return control >= 0 && control < kControlSlots ? Window().controls[control] : nullptr;
}

void RaiseEvent(const UiEvent& event) {
  std::deque<UiEvent>& events = Window().events;
  const bool coalesces = event.kind == SizeChanged || event.kind == CloseRequested;
  if (coalesces && !events.empty() && events.back().kind == event.kind &&
      events.back().window == event.window) {
    return;
  }
  events.push_back(event);
}

QString StatusFieldText(int field) {
  QWidget* bar = Window().top ? Window().top->statusBar : nullptr;
  return bar ? StatusFieldTextOf(bar, field) : QString();
}

QWidget* StatusFieldWidget(int field) {
  QWidget* bar = Window().top ? Window().top->statusBar : nullptr;
  return bar ? StatusFieldAt(bar, field) : nullptr;
}

UiEvent WaitEvent(int timeoutMs) {
  std::deque<UiEvent>& events = Window().events;
  if (events.empty()) {
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(timeoutMs);
    // Returns once something has been handled: an input, a repaint, a call
    // from the worker, or the time-out.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (events.empty()) {
      return {.kind = timeout.isActive() ? kOtherEvent : kNoEvent};
    }
  }
  const UiEvent event = events.front();
  events.pop_front();
  return event;
}

bool StartWindowToolkit(std::string& reason) {
  if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
    reason = kNoDisplayReason;
    return false;
  }
  // The program reads no command line: Qt gets the program's name alone.
  static int argc = 1;
  static char name[] = "varimo";
  static char* argv[] = {name, nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(FailWithoutDisplay);
  Window().application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  LoadQtTranslations();
  // The desktop entry and the icon installed beside the program bear its name.
  QGuiApplication::setDesktopFileName(QStringLiteral("varimo"));
  QAccessible::installFactory(AccessibleWindowPart);
  Window().eventFilter = std::make_unique<WindowEventFilter>();
  Window().application->installEventFilter(Window().eventFilter.get());
  return true;
}

void ReportStartFailure(const std::string& reason) {
  std::fprintf(stderr, "varimo: %s\n", reason.c_str());
}

void StopWindowToolkit() {
  delete Window().top;
  Window().top = nullptr;
  Window().controls.fill(nullptr);
  Window().events.clear();
  Window().returnItem = -1;
  Window().lastLabel = nullptr;
  Window().eventFilter.reset();
  QAccessible::removeFactory(AccessibleWindowPart);
  Window().application.reset();
}

bool CreateTopWindow(const std::string& title, int x, int y, int clientWidth, int clientHeight) {
  auto* top = new TopWindowWidget();
  top->setWindowTitle(QString::fromUtf8(title));
  top->setWindowIcon(ProgramIcon());
  top->resize(clientWidth, clientHeight);
  top->move(x, y);
  // The window itself holds the focus at first, so that no control has it;
  // Tab then goes to the first control and Shift+Tab to the last.
  top->setFocus();
  top->show();
  MoveOntoScreen(top);
  top->activateWindow();
  top->reportsSizes = true;
  Window().top = top;
  return true;
}

void SetClientSizeBounds(int minWidth, int minHeight, int maxWidth, int maxHeight) {
  Window().top->setMinimumSize(minWidth, minHeight);
  Window().top->setMaximumSize(maxWidth, maxHeight);
}

void CreateStatusBar(int bar, const std::vector<int>& fieldWidths) {
  QWidget* statusBar = MakeStatusBar(Window().top, fieldWidths);
  Window().top->statusBar = statusBar;
  Window().controls[bar] = statusBar;
}

void CreateLabel(int control, const std::string& text, int x, int y, int width, int height) {
  auto* label = new QLabel(QString::fromUtf8(text), Window().top);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFocusPolicy(Qt::NoFocus);
  PlaceControl(control, label, x, y, width, height);
  Window().lastLabel = label;
}

void CreateTextField(int control, int x, int y, int width, int height) {
  auto* field = new TextField(Window().top);
  field->setValidator(new FirstLineOnly(field));
  // Each field follows its label, as on Windows, where that order names a
  // field: a screen reader then calls it by the label's text.
  if (Window().lastLabel) {
    Window().lastLabel->setBuddy(field);
    Window().lastLabel = nullptr;
  }
  QObject::connect(field, &QLineEdit::textChanged, [control] {
    RaiseEvent({.kind = ControlEvent, .control = control, .action = kTextChanged});
  });
  PlaceControl(control, field, x, y, width, height);
}

void CreateButton(int control, const std::string& caption, int x, int y, int width, int height) {
  auto* button = new QPushButton(QString::fromUtf8(caption), Window().top);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, [control] {
    RaiseEvent({.kind = ControlEvent, .control = control, .action = kClicked});
  });
  PlaceControl(control, button, x, y, width, height);
}

void CreateReportList(int view, int x, int y, int width, int height,
                      const std::vector<ListColumn>& columns) {
  PlaceControl(view, MakeResultList(Window().top, columns), x, y, width, height);
}

void CreatePopupMenu(int menu, const std::vector<std::string>& items) {
  auto* popup = new QMenu(Window().top);
  for (std::size_t i = 0; i < items.size(); ++i) {
    popup->addAction(QString::fromUtf8(items[i]))->setData(static_cast<int>(i));
  }
  Window().controls[menu] = popup;
}

void RegisterReturnShortcut(int item) {
  Window().returnItem = item;
}

void MoveControl(int control, int x, int y, int width, int height) {
  QWidget* widget = ControlWidget(control);
  if (!widget) {
    return;
  }
  const QRect now = widget->geometry();
  widget->setGeometry(x == kKeepValue ? now.x() : x, y == kKeepValue ? now.y() : y,
                      width == kKeepValue ? now.width() : width,
                      height == kKeepValue ? now.height() : height);
}

void SetColumnWidth(int view, int column, int width) {
  if (QTreeView* list = ListView(view)) {
    SetListColumnWidth(list, column, width);
  }
}

int ClientWidth(int) {
  return Window().top->width();
}

int ClientHeight(int) {
  return Window().top->height();
}

int StatusHeight(int bar) {
  QWidget* statusBar = ControlWidget(bar);
  return statusBar ? StatusBarHeight(statusBar) : 0;
}

void ShowMenuAtCursor(int menu, int) {
  ShowMenuAt(menu, QCursor::pos() - QPoint(1, 1));
}

void ShowMenuUnderSelectedRow(int menu, int view) {
  if (QTreeView* list = ListView(view)) {
    ShowMenuAt(menu, MenuPlaceUnderSelectedRow(list));
  }
}

void SetStatusText(int bar, int field, const std::string& text, int appearance) {
  OnWindowThread([&] {
    if (QWidget* statusBar = ControlWidget(bar)) {
      SetStatusFieldText(statusBar, field, QString::fromUtf8(text), appearance);
    }
  });
}

void SetControlText(int control, const std::string& text) {
  OnWindowThread([&] {
    QWidget* widget = ControlWidget(control);
    const QString shown = QString::fromUtf8(text);
    if (auto* field = dynamic_cast<TextField*>(widget)) {
      // Setting a field's text is reported as one change, whether the text
      // changes or not (a line break cut off may leave it as it was).
      {
        const QSignalBlocker quiet(field);
        field->SetBytes(text);
      }
      RaiseEvent({.kind = ControlEvent, .control = control, .action = kTextChanged});
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      button->setText(shown);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(shown);
    }
  });
}

std::string GetControlText(int control) {
  return OnWindowThread([&] {
    QWidget* widget = ControlWidget(control);
    if (auto* field = dynamic_cast<TextField*>(widget)) {
      return field->Bytes();
    }
    QString text;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      text = label->text();
    }
    return text.toStdString();
  });
}

void DisableControl(int control, int state) {
  OnWindowThread([&] {
    if (QWidget* widget = ControlWidget(control)) {
      // Qt would hand the focus of a control that goes disabled to the next
      // one in the chain; the keyboard goes on as from no focus instead, so
      // Tab reaches the first control and Shift+Tab the last.
      if (state != 0 && widget->hasFocus()) {
        Window().top->setFocus(Qt::OtherFocusReason);
      }
      widget->setEnabled(state == 0);
    }
  });
}

void ClearRows(int view) {
  OnWindowThread([&] {
    if (QTreeView* list = ListView(view)) {
      ClearListRows(list);
    }
  });
}

void AddRow(int view, const RowTexts& columns) {
  if (!IsWindowThread()) {
    HoldRow(view, columns, HandOverHeldRows);
    return;
  }
  if (QTreeView* list = ListView(view)) {
    AppendListRows(list, {columns});
  }
}

int RowCount(int view) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? ListRowCount(list) : 0;
  });
}

int RowState(int view, int row) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list && row >= 0 && SelectedListRow(list) == row ? 1 : 0;
  });
}

std::string RowText(int view, int row, int column) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? ListRowText(list, row, column) : std::string();
  });
}

int CurrentRow(int view) {
  return OnWindowThread([&] {
    QTreeView* list = ListView(view);
    return list ? SelectedListRow(list) : -1;
  });
}
