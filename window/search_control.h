#pragma once
// The window's runs: the start/stop toggle behind StartButton and the Return
// key, the query rebuilt from the fields, the worker that runs a search, the
// link to that run, the stop request and the wait for the worker's end, and
// the rows the run shows. One for the window, on the window thread.

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/toolkit/worker_thread.h"
#include "search/query.h"
#include "search/run_link.h"
#include "search/run_options.h"
#include "window/run_view.h"

class SearchControl {
 public:
  SearchControl() = default;
  // Stops a running search first (EndSearches).
  ~SearchControl();
  SearchControl(const SearchControl&) = delete;
  SearchControl& operator=(const SearchControl&) = delete;

  // Rebuilds the query from the three input fields and enables StartButton
  // only when a search may start.
  void RebuildQuery();
  // A query that was just rebuilt from the fields elsewhere.
  void SetQuery(SearchQuery query) { query_ = std::move(query); }
  const SearchQuery& Query() const { return query_; }
  // How the next run goes about its search; tests hand their hooks in here.
  RunOptions& Options() { return options_; }
  RunView& View() { return view_; }

  enum class Toggle : std::uint8_t {
    Stopped,   // a running search was stopped
    StartNow,  // the stop caption shows: the caller is to start a worker now
  };
  Toggle ToggleSearch();
  // Asks the running worker to stop and waits for its end, serving the window
  // all along and dropping its events except size changes, which it lays out.
  // Only while IsWorkerRunning.
  void StopSearch();
  // A run of the current query with the current options.
  void StartWorker();
  // Never waits.
  bool IsWorkerRunning() const;
  // The program's end: stops a running search, then lets go of the results
  // and of the worker's thread.
  void EndSearches();

 private:
  // Lets go of a stopped run that a call on a dead share holds, and shows
  // what it would show had it wound down. No when it is loading its rows and
  // ends at once.
  bool LetTheRunGo();

  SearchQuery query_;
  RunOptions options_;
  RunView view_;
  // The last worker started; none before the first start or after a failed
  // one.
  std::unique_ptr<WorkerThread> workerThread_;
  // The link to the run on that worker.
  std::shared_ptr<RunLink> workerRun_;
};
