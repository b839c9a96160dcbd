#include "window/main_window.h"

#include "platform/toolkit/window_toolkit.h"
#include "texts/fixed_texts.h"
#include "window/controls.h"

namespace {

constexpr char kTitle[] = "Varimo by Tolbrek";
constexpr int kLeft = 304;
constexpr int kTop = 229;
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 475;
constexpr int kMinClientWidth = 400;
constexpr int kMinClientHeight = 200;
constexpr int kMaxClientSize = 8000;

constexpr int kMessageFieldWidth = 700;
constexpr int kLineColumnWidth = 100;

// The grid the controls stand on.
constexpr int kMargin = 5;
constexpr int kListTop = 70;
constexpr int kFieldLeft = 75;
constexpr int kButtonWidth = 100;
constexpr int kRowHeight = 20;
constexpr int kButtonLeft = kClientWidth - kButtonWidth - kMargin;
// A field ends a margin before the buttons, which end a margin before the edge.
constexpr int kFieldRightGap = kButtonWidth + 2 * kMargin + kFieldLeft;

struct Labelled {
  int label;
  const char* text;
  int field;
  int y;
};

constexpr Labelled kInputRows[] = {
    {TermLabel, "Suchbegriff", TermField, 5},
    {TypesLabel, "Dateitypen", TypesField, 25},
    {PathLabel, "Pfad", PathField, 45},
};

}  // namespace

bool OpenMainWindow() {
  if (!CreateTopWindow(kTitle, kLeft, kTop, kClientWidth, kClientHeight)) {
    return false;
  }
  CreateStatusBar(StatusBar, {kMessageFieldWidth, kKeepValue});
  const int statusHeight = StatusHeight(StatusBar);
  // At first the list ends two margins above the status bar; the first size
  // change brings it to the layout rule's one.
  CreateReportList(ResultView, kMargin, kListTop, kClientWidth - 2 * kMargin,
                   kClientHeight - kListTop - 2 * kMargin - statusHeight,
                   {{"Datei", kClientWidth - kLineColumnWidth}, {"Zeile", kLineColumnWidth}});
  // The labels stand 5 pixels lower than their fields, so the texts line up.
  for (const Labelled& row : kInputRows) {
    CreateLabel(row.label, row.text, kMargin, row.y + kMargin, kFieldLeft - kMargin, kRowHeight);
    CreateTextField(row.field, kFieldLeft, row.y, kClientWidth - kFieldRightGap, kRowHeight);
  }
  // StartButton spans the rows of TermField and TypesField.
  CreateButton(ChooseButton, "Pfad auswählen", kButtonLeft, kInputRows[2].y, kButtonWidth,
               kRowHeight);
  CreateButton(StartButton, kStartCaption, kButtonLeft, kInputRows[0].y, kButtonWidth,
               2 * kRowHeight);
  CreatePopupMenu(ResultMenu, {"Öffnen", "Übergeordneten Ordner öffnen"});
  SetClientSizeBounds(kMinClientWidth, kMinClientHeight, kMaxClientSize, kMaxClientSize);
  return true;
}

void LayoutControls() {
  const int width = ClientWidth(MainWindow);
  const int height = ClientHeight(MainWindow);
  const int statusHeight = StatusHeight(StatusBar);
  MoveControl(ResultView, kKeepValue, kKeepValue, width - 2 * kMargin,
              height - statusHeight - kListTop - kMargin);
  SetColumnWidth(ResultView, 0, width - kLineColumnWidth);
  SetColumnWidth(ResultView, 1, kAutosizeUseHeader);
  for (int field : {TermField, TypesField, PathField}) {
    MoveControl(field, kKeepValue, kKeepValue, width - kFieldRightGap, kKeepValue);
  }
  for (int button : {ChooseButton, StartButton}) {
    MoveControl(button, width - kButtonWidth - kMargin, kKeepValue, kKeepValue, kKeepValue);
  }
}
