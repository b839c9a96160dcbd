#include "platform/toolkit/qt/status_bar.h"

#include <QAccessibleWidget>
#include <QFrame>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "platform/toolkit/qt/top_window.h"
#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_thread.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

constexpr int kTextMargin = 3;

// One field. A text's first tab centres what follows it, a second tab
// right-aligns what follows that; the parts are drawn apart.
class StatusField : public QFrame {
 public:
  using QFrame::QFrame;
  QString text;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kTextMargin, 0, -kTextMargin, 0);
    const QStringList parts = text.split(QLatin1Char('\t'));
    // Tabs past the second stay in the right-aligned part.
    const QString aligned[] = {parts[0], parts.value(1), parts.mid(2).join(QLatin1Char('\t'))};
    const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    for (int i = 0; i < 3; ++i) {
      painter.drawText(area, alignments[i] | Qt::AlignVCenter | Qt::TextSingleLine, aligned[i]);
    }
  }
};

class StatusBarWidget : public QWidget {
 public:
  StatusBarWidget(QWidget* parent, const std::vector<int>& fieldWidths)
      : QWidget(parent), widths(fieldWidths) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
      auto* field = new StatusField(this);
      field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      field->setAutoFillBackground(true);
      fields.push_back(field);
    }
  }
  std::vector<int> widths;
  std::vector<StatusField*> fields;
};

StatusBarWidget* Bar(QWidget* bar) {
  return dynamic_cast<StatusBarWidget*>(bar);
}

StatusField* Field(QWidget* bar, int field) {
  StatusBarWidget* statusBar = Bar(bar);
  if (!statusBar || field < 0 || field >= static_cast<int>(statusBar->fields.size())) {
    return nullptr;
  }
  return statusBar->fields[field];
}

}  // namespace

QWidget* MakeStatusBar(QWidget* parent, const std::vector<int>& fieldWidths) {
  auto* bar = new StatusBarWidget(parent, fieldWidths);
  bar->setFocusPolicy(Qt::NoFocus);
  DockStatusBar(bar);
  bar->show();
  return bar;
}

void DockStatusBar(QWidget* bar) {
  StatusBarWidget* statusBar = Bar(bar);
  QWidget* parent = bar->parentWidget();
  const int height = StatusBarHeight(bar);
  bar->setGeometry(0, parent->height() - height, parent->width(), height);
  // Each field ends where its width says; one of width kKeepValue ends where
  // the others leave off (possibly left of its start: it then does not show).
  int fixedTotal = 0;
  for (int width : statusBar->widths) {
    fixedTotal += width == kKeepValue ? 0 : width;
  }
  int left = 0;
  for (std::size_t i = 0; i < statusBar->fields.size(); ++i) {
    const int width =
        statusBar->widths[i] == kKeepValue ? bar->width() - fixedTotal : statusBar->widths[i];
    statusBar->fields[i]->setGeometry(left, 0, std::max(width, 0), height);
    left += width;
  }
}

int StatusBarHeight(QWidget* bar) {
  constexpr int kBorderAndPadding = 8;
  return bar->fontMetrics().height() + kBorderAndPadding;
}

void SetStatusFieldText(QWidget* bar, int field, const QString& text, int appearance) {
  StatusField* shown = Field(bar, field);
  if (!shown) {
    return;
  }
  if (appearance & kRaisedField) {
    shown->setFrameStyle(QFrame::Panel | QFrame::Raised);
  } else if (appearance & kBorderlessField) {
    shown->setFrameStyle(QFrame::NoFrame);
  } else {
    shown->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  }
  QString prefix;
  if (appearance & kCentredText) {
    prefix = QStringLiteral("\t");
  } else if (appearance & kRightAlignedText) {
    prefix = QStringLiteral("\t\t");
  }
  shown->text = prefix + text;
  // A screen reader reads the field by its name, and a change of the name is
  // announced; the tabs only place the text.
  shown->setAccessibleName(
      text.split(QLatin1Char('\t'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
  // The whole field is painted afresh, so nothing of the previous text stays.
  shown->update();
}

QString StatusFieldTextOf(QWidget* bar, int field) {
  StatusField* shown = Field(bar, field);
  return shown ? shown->text : QString();
}

QWidget* StatusFieldAt(QWidget* bar, int field) {
  return Field(bar, field);
}

QAccessibleInterface* AccessibleStatusPart(QObject* object) {
  if (auto* bar = dynamic_cast<StatusBarWidget*>(object)) {
    return new QAccessibleWidget(bar, QAccessible::StatusBar);
  }
  if (auto* field = dynamic_cast<StatusField*>(object)) {
    return new QAccessibleWidget(field, QAccessible::StaticText);
  }
  return nullptr;
}

// The window operations on the status bar.

QString StatusFieldText(int field) {
  QWidget* bar = Window().top ? Window().top->statusBar : nullptr;
  return bar ? StatusFieldTextOf(bar, field) : QString();
}

QWidget* StatusFieldWidget(int field) {
  QWidget* bar = Window().top ? Window().top->statusBar : nullptr;
  return bar ? StatusFieldAt(bar, field) : nullptr;
}

void CreateStatusBar(int bar, const std::vector<int>& fieldWidths) {
  QWidget* statusBar = MakeStatusBar(Window().top, fieldWidths);
  Window().top->statusBar = statusBar;
  Window().controls[bar] = statusBar;
}

int StatusHeight(int bar) {
  QWidget* statusBar = ControlWidget(bar);
  return statusBar ? StatusBarHeight(statusBar) : 0;
}

void SetStatusText(int bar, int field, const std::string& text, int appearance) {
  OnWindowThread([&] {
    if (QWidget* statusBar = ControlWidget(bar)) {
      SetStatusFieldText(statusBar, field, QString::fromUtf8(text), appearance);
    }
  });
}
