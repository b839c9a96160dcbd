// The window toolkit on Qt Widgets: the application, the top window, Qt's
// own texts, the program's icon and what assistive technology is told of the
// window.

#include "platform/toolkit/qt/window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/toolkit/qt/status_bar.h"
#include "platform/toolkit/qt/top_window.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

constexpr char kNoDisplayReason[] =
    "no display to open a window on (use varimo-cli for searching without one)";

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

void TopWindowWidget::resizeEvent(QResizeEvent* event) {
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

void TopWindowWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && reportsSizes &&
      (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) &&
      !isMinimized()) {
    RaiseEvent({.kind = SizeChanged});
  }
}

void TopWindowWidget::closeEvent(QCloseEvent* event) {
  event->ignore();
  RaiseEvent({.kind = CloseRequested});
}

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

QTreeView* ListView(int view) {
  return qobject_cast<QTreeView*>(ControlWidget(view));
}

void PlaceControl(int control, QWidget* widget, int x, int y, int width, int height) {
  Window().controls[control] = widget;
  widget->setGeometry(x, y, width, height);
  widget->show();
}

QWidget* TopWindow() {
  return Window().top;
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
  Window().eventFilter = MakeWindowEventFilter();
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
  DropRaisedEvents();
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

void RegisterReturnShortcut(int item) {
  Window().returnItem = item;
}

int ClientWidth(int) {
  return Window().top->width();
}

int ClientHeight(int) {
  return Window().top->height();
}
