// What becomes an event of the program, and the wait for it.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "platform/toolkit/qt/top_window.h"
#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/raised_events.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

bool InTopWindow(QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // False when no top window exists yet, so keys are not taken before one does.
  return widget && Window().top && (widget == Window().top || Window().top->isAncestorOf(widget));
}

bool IsReturnWithoutModifiers(const QKeyEvent* key) {
  const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Only the keypad flag is masked out, so keypad Enter counts; Shift+Return or Ctrl+Enter gives
  // false.
  return isReturn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The keys that open a popup menu from the keyboard: the Menu key, and
// Shift+F10 for keyboards without one.
bool IsMenuKey(const QKeyEvent* key) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  return (key->key() == Qt::Key_Menu && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) ||
         (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

class WindowEventFilter : public QObject {
 protected:
  // Returning true consumes the event so the watched widget never sees it; every other path
  // returns false and lets Qt deliver it as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        // Plain Return anywhere in the top window raises the menu item stored in returnItem, when
        // it is 0 or more, and is consumed so the focused widget does not act on it as well.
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
        // Focus changes are only reported, not consumed, so the line edit still draws its cursor
        // and selection.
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
    // Mouse events reach the viewport, not the view, so the control is looked up through the
    // viewport's parent.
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

}  // namespace

std::unique_ptr<QObject> MakeWindowEventFilter() {
  return std::make_unique<WindowEventFilter>();
}

bool IsWindowThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

void CallOnWindowThread(const std::function<void()>& operation) {
  // The caller blocks until the operation has run on the window thread, so it must be called from
  // another thread.
  QMetaObject::invokeMethod(QCoreApplication::instance(), operation, Qt::BlockingQueuedConnection);
}

// Raised events already waiting are taken first without blocking. Otherwise it waits through one
// round of the event loop, which the single-shot timer bounds: the timeout fires after timeoutMs
// when nothing else arrives.
UiEvent WaitEvent(int timeoutMs) {
  if (!HasRaisedEvents()) {
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(timeoutMs);
    // Returns once something has been handled: an input, a repaint, a call
    // from the worker, or the time-out.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!HasRaisedEvents()) {
      // A timer still running means something other than the timeout woke the loop, such as a
      // repaint 100 ms into a 500 ms wait, which gives kOtherEvent. A timer that has fired means
      // the full wait passed, which gives kNoEvent.
      return {.kind = timeout.isActive() ? kOtherEvent : kNoEvent};
    }
  }
  return TakeRaisedEvent();
}
