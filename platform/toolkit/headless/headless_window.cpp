/*
 * Keeps what a window would show (control texts, disabled flags, status fields, result rows and
 * the selection) in one function-local static. Once StartRecording is called, every window
 * operation that changes something is also appended to a list that tests read back. Setters record
 * a call before checking its number, so an out-of-range call still appears in the record but
 * changes nothing. Tests start from ResetWindow and script the folder chooser's next answer.
 */
#include "platform/toolkit/headless/headless_window.h"

#include <array>
#include <utility>

#include "platform/toolkit/folder_chooser.h"

namespace {

constexpr int kControlCount = 11;
constexpr int kStatusFieldCount = 2;
constexpr int kResultColumns = 2;

struct HeadlessWindow {
  std::array<std::string, kControlCount> texts;
  std::array<bool, kControlCount> disabled{};
  std::array<std::string, kStatusFieldCount> statusFields;
  std::vector<RowTexts> rows;
  // -1 means no selection; ClearRows, and SelectRow with an out-of-range row, set it back to -1.
  int selectedRow = -1;
  std::string chooserAnswer;
  // False in a fresh window, so ResetWindow also stops recording.
  bool recording = false;
  std::vector<headless::WindowCall> calls;
};

HeadlessWindow& Window() {
  static HeadlessWindow window;
  return window;
}

void Record(const char* operation, int control, int field, int value, const std::string& text,
            const RowTexts& row) {
  if (Window().recording) {
    Window().calls.push_back({operation, control, field, value, text, row});
  }
}

bool IsControl(int control) {
  return control >= 0 && control < kControlCount;
}

bool IsRow(int row) {
  return row >= 0 && row < static_cast<int>(Window().rows.size());
}

}  // namespace

void SetStatusText(int bar, int field, const std::string& text, int appearance) {
  Record("SetStatusText", bar, field, appearance, text, {});
  if (field < 0 || field >= kStatusFieldCount) {
    return;
  }
  Window().statusFields[field] = text;
}

void SetControlText(int control, const std::string& text) {
  Record("SetControlText", control, -1, 0, text, {});
  if (IsControl(control)) {
    Window().texts[control] = text;
  }
}

std::string GetControlText(int control) {
  return IsControl(control) ? Window().texts[control] : std::string();
}

void DisableControl(int control, bool disabled) {
  Record("DisableControl", control, -1, disabled ? 1 : 0, "", {});
  if (IsControl(control)) {
    Window().disabled[control] = disabled;
  }
}

void ClearRows(int view) {
  Record("ClearRows", view, -1, 0, "", {});
  Window().rows.clear();
  Window().selectedRow = -1;
}

void AddRow(int view, const RowTexts& columns) {
  RowTexts row = columns;
  // Each row is padded or cut to the two result columns before it is recorded and stored, so {"a"}
  // is kept as {"a", ""}.
  row.resize(kResultColumns);
  Record("AddRow", view, -1, 0, "", row);
  Window().rows.push_back(std::move(row));
}

int RowCount(int) {
  return static_cast<int>(Window().rows.size());
}

int RowState(int, int row) {
  // The view number is ignored; 1 marks the selected row, and every other or out-of-range row
  // gives 0.
  return IsRow(row) && row == Window().selectedRow ? 1 : 0;
}

std::string RowText(int, int row, int column) {
  if (!IsRow(row) || column < 0 || column >= kResultColumns) {
    return {};
  }
  return Window().rows[row][column];
}

int CurrentRow(int) {
  return Window().selectedRow;
}

std::string PickFolder(const std::string& instruction, const std::string& startFolder) {
  Record("PickFolder", -1, -1, 0, instruction, {startFolder});
  // std::exchange hands over the scripted answer and empties it, so a later call without a new
  // answer returns the empty text, a cancel.
  return std::exchange(Window().chooserAnswer, std::string());
}

namespace headless {

void ResetWindow() {
  Window() = HeadlessWindow();
}

void StartRecording() {
  Window().recording = true;
  // Earlier calls are dropped, so the record starts from here.
  Window().calls.clear();
}

const std::vector<WindowCall>& RecordedCalls() {
  return Window().calls;
}

std::string StatusFieldText(int field) {
  return field >= 0 && field < kStatusFieldCount ? Window().statusFields[field] : std::string();
}

bool IsDisabled(int control) {
  return IsControl(control) && Window().disabled[control];
}

void SelectRow(int row) {
  Window().selectedRow = IsRow(row) ? row : -1;
}

void AnswerFolderChooser(std::string folder) {
  Window().chooserAnswer = std::move(folder);
}

}  // namespace headless
