#pragma once
// What varimo-cli writes: result rows to stdout as raw bytes, and the status
// texts to stderr, progress as one rewritten line only on a terminal.

#include <string>

#include "search/run_reports.h"

// path TAB line LF, or with nullSeparated path NUL line NUL, written out at
// once so that a reader sees each row as it is found. 0 when it was written,
// else the C library's error number (EPIPE: the reader is gone).
int WriteResultRow(const ResultRecord& row, bool nullSeparated);

class ProgressLine {
 public:
  ProgressLine();
  // Whether the progress line is shown at all: only on a terminal.
  bool OnTerminal() const { return onTerminal_; }
  void Show(int field, const std::string& text);
  // Clears the progress line when a row is to go to a terminal too, or the
  // row would be glued to it; the next progress report shows it again.
  void MakeRoomForRow();
  // Clears the progress line and writes the text as the last line of stderr.
  void Finish(const std::string& text);
  // Clears the progress line and writes nothing.
  void Clear();

 private:
  bool onTerminal_;
  bool rowsOnTerminal_;
  bool shown_ = false;
  std::string fields_[2];
};
