#pragma once
// A search run recorded report by report, as the engine makes them, for tests
// that compare what runs report.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "search/run.h"

struct Report {
  std::string kind;  // "phase", "progress", "row" or "end"
  std::string text;  // the phase, the folder, or the row's path
  std::string line;  // the row's line number
  // Progress: the files scanned and counted. End: the files with matches,
  // whether stopped, and what ran short.
  std::int64_t first = 0;
  std::int64_t second = 0;
  std::int64_t third = 0;
  bool operator==(const Report&) const = default;
};
using Reports = std::vector<Report>;

Report PhaseReport(RunPhase phase);
Report Progress(const std::string& folder, std::int64_t scanned, std::int64_t counted);
Report Row(const std::string& path, const std::string& line);
Report End(std::int64_t filesWithMatches, bool stopped = false, Shortage shortage = Shortage::None);

// Runs the engine over the query of the three texts with `options` (by
// default as the window does: the files counted) and `state`, and records
// every report; `whenReported` sees each as it comes, on the worker.
Reports RecordRun(const std::string& terms, const std::string& types, const std::string& path,
                  const std::function<void(const Report&)>& whenReported, const RunOptions& options,
                  RunState& state);
Reports RecordRun(const std::string& terms, const std::string& types, const std::string& path,
                  const std::function<void(const Report&)>& whenReported = {},
                  const RunOptions& options = {});

// From a report or a hook of a run, on a thread that works for it: stops the
// run.
void StopThisRun();

Reports RowsOf(const Reports& reports);
Reports ProgressOf(const Reports& reports);
// The run's end; an empty report when it made none.
Report EndOf(const Reports& reports);
// "path:line" of each row, sorted.
std::vector<std::string> SortedRowTexts(const Reports& reports);

void PrintTo(const Report& report, std::ostream* out);
