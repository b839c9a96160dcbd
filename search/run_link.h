#pragma once
// The link between a run on a thread of its own and the front end that shows
// it. On a share that stops answering, a read, an open or a listing can block
// for minutes or for ever, and no stop reaches a thread inside such a call.
// The front end then lets the run go: from then on no report of the run
// reaches it, the run winds down as after a stop (whatever the next run does
// with the stop flag), and its threads end by themselves once their calls
// return, touching nothing of the front end's. The rows shown are then those
// reported so far: in walk order, each of a file searched whole, none past
// the file that blocked.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "search/query.h"
#include "search/run_options.h"
#include "search/run_reports.h"
#include "search/run_state.h"

// How long a front end waits for a stopped run to wind down before it lets
// the run go: well inside the tenth of a second a stop may take, and far more
// than a run on a healthy disk takes to wind down.
inline constexpr int kStopGraceMs = 40;

class RunLink {
 public:
  // Shared by the run's thread and the front end: whichever lets go last
  // frees it.
  // The link keeps its own copies of `query` and `options`: a run let go
  // while a call blocks it must not see the next run's.
  static std::shared_ptr<RunLink> To(const SearchQuery& query, const RunOptions& options,
                                     RunReports frontEnd);

  RunLink(const SearchQuery& query, const RunOptions& options, RunReports frontEnd);
  RunLink(const RunLink&) = delete;
  RunLink& operator=(const RunLink&) = delete;

  // On the run's thread: the run, reporting through the link.
  void Run();

  // From the front end: the run winds down as soon as it can.
  void RequestStop() { state_.StopRequested.store(1); }
  // From the front end, after a stop: the run shows at once what it has, as
  // a file it waits for may never come back.
  void Nudge() { state_.WakeTheWorker(); }
  // From the front end. Lets the run go unless it has begun to load its rows
  // (it blocks on no call then, and ends at once); yes when it let it go. A
  // report under way is waited for first, calling `meanwhile` again and
  // again: a window serves its events there, which such a report may need.
  bool LetGo(const std::function<void()>& meanwhile);
  // What the run reported before it was let go: the rows, and what ran short.
  std::int32_t RowsReported() const { return rows_.load(); }
  Shortage ShortageSoFar() const { return state_.shortage.load(); }

 private:
  enum Stage : std::uint8_t { Running, Loading, LetGoOf };

  // Passes one report on, unless the run has been let go.
  template <typename Report>
  void Pass(const Report& report);

  const SearchQuery query_;
  const RunOptions options_;
  const RunReports frontEnd_;
  const RunReports reports_;  // the run's: each passes on to the front end's
  RunState state_;
  std::atomic<int> reportsUnderWay_{0};
  std::atomic<Stage> stage_{Running};
  std::atomic<std::int32_t> rows_{0};
};
