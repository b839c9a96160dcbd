#pragma once
// Rows that a thread other than the window's adds are held back and handed to
// the window thread in batches: one synchronous call per row would make a
// large result list load slowly. Each toolkit says how a batch reaches its
// list; held rows go before any other call of the thread on the window, and
// before the thread ends, so the window sees every call in the order made.

#include <cstddef>
#include <vector>

#include "platform/toolkit/window_ops.h"

inline constexpr std::size_t kRowsPerHandOver = 4096;

struct HeldRows {
  int view = -1;
  std::vector<RowTexts> rows;
};

inline HeldRows& RowsHeldByThisThread() {
  thread_local HeldRows held;
  return held;
}

// Holds one row of `view`; `handOverHeldRows` is the toolkit's hand-over of
// this thread's held rows, called when the view changes or a batch is full.
inline void HoldRow(int view, const RowTexts& columns, void (*handOverHeldRows)()) {
  HeldRows& held = RowsHeldByThisThread();
  if (held.view != view) {
    handOverHeldRows();
    held.view = view;
  }
  held.rows.push_back(columns);
  if (held.rows.size() >= kRowsPerHandOver) {
    handOverHeldRows();
  }
}
