#include "window/start_stop.h"

#include <memory>

#include "platform/ui_event.h"
#include "platform/window_ops.h"
#include "platform/worker_thread.h"
#include "search/stop_request.h"
#include "window/controls.h"
#include "window/fixed_texts.h"
#include "window/main_window.h"
#include "window/run_view.h"

namespace {

constexpr int kStopWaitMs = 25;

// The last worker started; none before the first start or after a failed one.
std::unique_ptr<WorkerThread> WorkerId;

}  // namespace

int ToggleSearch() {
  if (IsWorkerRunning()) {
    StopSearch();
    return 0;
  }
  SetControlText(StartButton, kStopCaption);
  return 1;
}

void StopSearch() {
  SetStatusText(StatusBar, kMessageField, kStoppingText, kBorderlessLeft);
  StopRequested.store(1);
  // The worker's window calls are served only while the window thread takes
  // events, so the wait takes them and drops them: a click there must not
  // start or stop anything. A size change is laid out all the same, or the
  // controls would keep the old size until the next one.
  while (IsWorkerRunning()) {
    if (WaitEvent(kStopWaitMs).kind == SizeChanged) {
      LayoutControls();
    }
  }
  StopRequested.store(0);
  SetControlText(StartButton, kStartCaption);
}

void StartWorker() {
  // The worker disables the inputs as soon as it runs; until then a change of
  // them would rebuild the query under it. So they are disabled first.
  SetInputsDisabled(true);
  WorkerId.reset();
  WorkerId = std::make_unique<WorkerThread>(RunSearchInTheWindow);
  if (!WorkerId->Started()) {
    SetControlText(StartButton, kStartCaption);
    SetInputsDisabled(false);
  }
}

bool IsWorkerRunning() {
  return WorkerId && !WorkerId->HasEnded();
}

void EndSearches() {
  if (IsWorkerRunning()) {
    StopSearch();
  }
  ResultList = {};
  WorkerId.reset();
}
