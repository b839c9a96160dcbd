#include "window/search_control.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>

#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "texts/fixed_texts.h"
#include "window/controls.h"
#include "window/main_window.h"
#include "window/query_fields.h"

namespace {

constexpr int kStopWaitMs = 25;

// One turn of the stop wait: the worker's window calls are served only while
// the window thread takes events, so the wait takes them and drops them: a
// click there must not start or stop anything. A size change is laid out all
// the same, or the controls would keep the old size until the next one.
void ServeTheStopWait(int waitMs) {
  if (WaitEvent(waitMs).kind == SizeChanged) {
    LayoutControls();
  }
}

}  // namespace

SearchControl::~SearchControl() {
  EndSearches();
}

void SearchControl::RebuildQuery() {
  query_ = QueryFromTheFields();
}

bool SearchControl::LetTheRunGo() {
  if (!workerRun_->LetGo([] { ServeTheStopWait(kStopWaitMs); })) {
    return false;
  }
  workerThread_->LeaveRunning();
  const RunReports view = view_.Reports();
  try {
    view.phase(RunPhase::Loading);
  } catch (const std::bad_alloc&) {
  }
  view.ended({.filesWithMatches = workerRun_->RowsReported(),
              .stopped = true,
              .shortage = workerRun_->ShortageSoFar()});
  return true;
}

SearchControl::Toggle SearchControl::ToggleSearch() {
  if (IsWorkerRunning()) {
    StopSearch();
    return Toggle::Stopped;
  }
  SetControlText(StartButton, kStopCaption);
  return Toggle::StartNow;
}

void SearchControl::StopSearch() {
  SetStatusText(StatusBar, kMessageField, kStoppingText, kBorderlessLeft);
  workerRun_->RequestStop();
  workerRun_->Nudge();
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
  SetControlText(StartButton, kStartCaption);
}

void SearchControl::StartWorker() {
  // The worker disables the inputs as soon as it runs; until then a change of
  // them would rebuild the query under it. So they are disabled first.
  SetInputsDisabled(true);
  workerThread_.reset();
  workerRun_ = RunLink::To(query_, options_, view_.Reports());
  workerThread_ = std::make_unique<WorkerThread>([run = workerRun_] { run->Run(); });
  if (!workerThread_->Started()) {
    SetControlText(StartButton, kStartCaption);
    SetInputsDisabled(false);
  }
}

bool SearchControl::IsWorkerRunning() const {
  return workerThread_ && !workerThread_->HasEnded();
}

void SearchControl::EndSearches() {
  if (IsWorkerRunning()) {
    StopSearch();
  }
  view_.Rows() = {};
  workerThread_.reset();
}
