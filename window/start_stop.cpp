#include "window/start_stop.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/worker_thread.h"
#include "search/run_link.h"
#include "search/stop_request.h"
#include "window/controls.h"
#include "window/fixed_texts.h"
#include "window/main_window.h"
#include "window/run_view.h"

namespace {

constexpr int kStopWaitMs = 25;

// The last worker started; none before the first start or after a failed one.
std::unique_ptr<WorkerThread> WorkerId;
// The link to the run on that worker.
std::shared_ptr<RunLink> WorkerRun;

// One turn of the stop wait: the worker's window calls are served only while
// the window thread takes events, so the wait takes them and drops them: a
// click there must not start or stop anything. A size change is laid out all
// the same, or the controls would keep the old size until the next one.
void ServeTheStopWait(int waitMs) {
  if (WaitEvent(waitMs).kind == SizeChanged) {
    LayoutControls();
  }
}

// Lets go of a stopped run that a call on a dead share holds, and shows what
// it would show had it wound down: the rows it reported, and its end. No when
// it is loading its rows and ends at once.
bool LetTheRunGo() {
  if (!WorkerRun->LetGo([] { ServeTheStopWait(kStopWaitMs); })) {
    return false;
  }
  WorkerId->LeaveRunning();
  const RunReports& view = WindowReports();
  try {
    view.phase(RunPhase::Loading);
  } catch (const std::bad_alloc&) {
  }
  view.ended({.filesWithMatches = WorkerRun->RowsReported(),
              .stopped = true,
              .shortage = WorkerRun->ShortageSoFar()});
  return true;
}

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
  WorkerRun->Nudge();
  const auto letGoAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
  while (IsWorkerRunning()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        letGoAt - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (LetTheRunGo()) {
        break;
      }
      ServeTheStopWait(kStopWaitMs);
    } else {
      ServeTheStopWait(static_cast<int>(std::min<std::int64_t>(left.count(), kStopWaitMs)));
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
  WorkerRun = RunLink::To(WindowReports());
  WorkerId = std::make_unique<WorkerThread>([run = WorkerRun] { run->Run(true); });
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
