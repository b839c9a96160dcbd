#pragma once
// The real main window for a benchmark: under the offscreen platform unless a
// display is given.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/window_toolkit.h"
#include "search/query.h"
#include "window/main_window.h"

inline bool OpenBenchWindow() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::string reason;
  if (!StartWindowToolkit(reason) || !OpenMainWindow()) {
    std::fprintf(stderr, "no window: %s\n", reason.c_str());
    return false;
  }
  RegisterReturnShortcut(StartShortcut);
  RebuildQuery();
  return true;
}
