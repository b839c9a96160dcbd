#pragma once
// The search on a thread of its own, so that after a stop the program can end
// even while a call on a dead share holds the run: the main thread waits for
// the run's end, and a stopped run that has not wound down after a short grace
// is let go (search/run_link.h).

#include <functional>

#include "search/query.h"
#include "search/run_options.h"
#include "search/run_reports.h"

struct SearchOutcome {
  RunEnd end;
  // Yes when the run was let go: a thread of it may still be in a call, so
  // the program ends without running its exit handlers.
  bool letGo = false;
  // For a run let go: waits at most `mostMs` for its thread to end, which it
  // does at once unless a call holds it; else leaves it running. Call once.
  std::function<void(int mostMs)> waitForTheRun;
};

// `reports.ended` is not called: the end is answered instead. The run stops
// once `stopWanted` answers yes; the wait asks it every few ms, as a signal
// handler cannot wake it.
SearchOutcome SearchOnAThread(const SearchQuery& query, const RunOptions& options,
                              RunReports reports, const std::function<bool()>& stopWanted);
