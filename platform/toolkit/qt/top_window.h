#pragma once
// The top window and its numbered controls as the Qt files of the platform
// share them: the window itself and its controls by number.

#include <QWidget>
#include <array>
#include <memory>

#include "platform/toolkit/ui_event.h"

class QApplication;
class QLabel;
class QTreeView;

inline constexpr int kControlSlots = 16;

// What happened to a text field or button; the event loop does not tell them apart.
inline constexpr int kTextChanged = 0x300;
inline constexpr int kFocusGained = 0x100;
inline constexpr int kFocusLost = 0x200;
inline constexpr int kClicked = 0;

class TopWindowWidget : public QWidget {
 public:
  QWidget* statusBar = nullptr;
  // The size that the window gets at creation is no size change.
  bool reportsSizes = false;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Closing is the event loop's decision: the window only reports the request.
  void closeEvent(QCloseEvent* event) override;
};

struct QtWindow {
  std::unique_ptr<QApplication> application;
  TopWindowWidget* top = nullptr;
  std::array<QWidget*, kControlSlots> controls{};
  int returnItem = -1;
  std::unique_ptr<QObject> eventFilter;
  // The label made last: the next text field is known by its text.
  QLabel* lastLabel = nullptr;
};

QtWindow& Window();
// The number of the control `object` is, or -1.
int ControlNumberOf(const QObject* object);
QTreeView* ListView(int view);
// Gives the control its number, place and size, and shows it.
void PlaceControl(int control, QWidget* widget, int x, int y, int width, int height);
// Seen by the application before any widget: the Return shortcut, the text
// fields' focus changes and the mouse in the result list.
std::unique_ptr<QObject> MakeWindowEventFilter();
