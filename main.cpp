// varimo, the desktop program: start-up, the event loop and shut-down.

#include <string>

#include "platform/system/standard_streams.h"
#include "platform/toolkit/window_toolkit.h"
#include "window/main_loop.h"
#include "window/main_window.h"
#include "window/search_control.h"

namespace {
// Without a window the program has nothing to show: it says so and fails.
constexpr int kExitNoWindow = 1;
}  // namespace

int main() {
  HoldStandardStreams();
  std::string reason;
  if (!StartWindowToolkit(reason)) {
    ReportStartFailure(reason);
    return kExitNoWindow;
  }
  if (!OpenMainWindow()) {
    ReportStartFailure("the main window cannot be created");
    StopWindowToolkit();
    return kExitNoWindow;
  }
  RegisterReturnShortcut(StartShortcut);
  // The window's one search control: its query, its worker and its rows.
  SearchControl search;
  search.RebuildQuery();
  MainLoop(search);
  search.EndSearches();
  StopWindowToolkit();
  return 0;
}
