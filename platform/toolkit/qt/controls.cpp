// The numbered controls: labels, text fields, buttons, the popup menu, and
// the window operations on them.

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QValidator>

#include "platform/toolkit/qt/result_list.h"
#include "platform/toolkit/qt/text_field.h"
#include "platform/toolkit/qt/top_window.h"
#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"

namespace {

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

}  // namespace

QWidget* ControlWidget(int control) {
  return control >= 0 && control < kControlSlots ? Window().controls[control] : nullptr;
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

void ShowMenuAtCursor(int menu, int) {
  ShowMenuAt(menu, QCursor::pos() - QPoint(1, 1));
}

void ShowMenuUnderSelectedRow(int menu, int view) {
  if (QTreeView* list = ListView(view)) {
    ShowMenuAt(menu, MenuPlaceUnderSelectedRow(list));
  }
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

void DisableControl(int control, bool disabled) {
  OnWindowThread([&] {
    if (QWidget* widget = ControlWidget(control)) {
      // Qt would hand the focus of a control that goes disabled to the next
      // one in the chain; the keyboard goes on as from no focus instead, so
      // Tab reaches the first control and Shift+Tab the last.
      if (disabled && widget->hasFocus()) {
        Window().top->setFocus(Qt::OtherFocusReason);
      }
      widget->setEnabled(!disabled);
    }
  });
}
