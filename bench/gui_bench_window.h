#pragma once
// The real main window for a benchmark: on Linux under the offscreen platform
// unless a display is given, on Windows (under Wine) on the session's display.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/toolkit/window_toolkit.h"
#include "window/main_window.h"
#include "window/search_control.h"

#ifdef _WIN32
#include "platform/toolkit/win32/window.h"

// Queues the call for the window thread; it must live until it has been served.
inline void PostToWindowThread(const std::function<void()>& call) {
  PostMessageW(TopWindow(), kCallMessage, 0, reinterpret_cast<LPARAM>(&call));
}
#else
#include <QCoreApplication>

inline void PostToWindowThread(const std::function<void()>& call) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), call, Qt::QueuedConnection);
}
#endif

// The bench window's one search control, as the program has one.
inline SearchControl& WindowSearch() {
  static SearchControl search;
  return search;
}

inline bool OpenBenchWindow() {
#ifndef _WIN32
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
  std::string reason;
  if (!StartWindowToolkit(reason) || !OpenMainWindow()) {
    std::fprintf(stderr, "no window: %s\n", reason.c_str());
    return false;
  }
  RegisterReturnShortcut(StartShortcut);
  WindowSearch().RebuildQuery();
  return true;
}
