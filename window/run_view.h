#pragma once
// What the window shows of a search run: the run's reports turned into the
// window operations, on the worker thread, as synchronous calls. Rows are
// kept until the run ends and then loaded into the list all at once.

#include <vector>

#include "search/run_reports.h"

class RunView {
 public:
  RunView() = default;
  RunView(const RunView&) = delete;
  RunView& operator=(const RunView&) = delete;

  // The reports as the window shows them; the view outlives every run that
  // reports to it.
  RunReports Reports();
  // The rows of the running search; the worker's while it runs.
  std::vector<ResultRecord>& Rows() { return rows_; }
  // Replaces the list's rows by Rows(), which is emptied.
  void LoadResults();

 private:
  void ShowPhase(RunPhase phase);

  std::vector<ResultRecord> rows_;
};

// Disables or enables the inputs that a run must not see change.
void SetInputsDisabled(bool disabled);
