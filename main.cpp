// varimo, the desktop program: start-up, the event loop and shut-down.

#include <string>

#include "platform/system/standard_streams.h"
#include "platform/toolkit/window_toolkit.h"
#include "search/query.h"
#include "window/main_loop.h"
#include "window/main_window.h"
#include "window/query_fields.h"
#include "window/start_stop.h"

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
  // The query, the stop flag and the result list start in their initial
  // state with the program.
  if (!OpenMainWindow()) {
    ReportStartFailure("the main window cannot be created");
    StopWindowToolkit();
    return kExitNoWindow;
  }
  RegisterReturnShortcut(StartShortcut);
  RebuildQuery();
  MainLoop();
  EndSearches();
  StopWindowToolkit();
  return 0;
}
