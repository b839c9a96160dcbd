/*
 * Runs a search through RunSearch and records each callback as a flat Report tagged by kind:
 * "phase", "progress", "row" or "end". The fields text, line, first, second and third are reused
 * by meaning for each kind. The helpers filter the records by kind, take the last end, sort the
 * rows as "path:line" texts, and print a Report in GoogleTest messages.
 */
#include "tests/recorded_run.h"

#include <algorithm>
#include <utility>

#include "search/query.h"
#include "search/this_run.h"

namespace {

const char* PhaseName(RunPhase phase) {
  switch (phase) {
    case RunPhase::Counting:
      return "counting";
    case RunPhase::Searching:
      return "searching";
    case RunPhase::Loading:
      return "loading";
  }
  // Reached only for a value outside the three phases.
  return "?";
}

Reports Of(const Reports& reports, const std::string& kind) {
  Reports chosen;
  std::copy_if(reports.begin(), reports.end(), std::back_inserter(chosen),
               [&kind](const Report& report) { return report.kind == kind; });
  return chosen;
}

}  // namespace

Report PhaseReport(RunPhase phase) {
  Report report;
  report.kind = "phase";
  report.text = PhaseName(phase);
  return report;
}

Report Progress(const std::string& folder, std::int64_t scanned, std::int64_t counted) {
  Report report;
  report.kind = "progress";
  report.text = folder;
  report.first = scanned;
  report.second = counted;
  return report;
}

Report Row(const std::string& path, const std::string& line) {
  Report report;
  report.kind = "row";
  report.text = path;
  report.line = line;
  return report;
}

Report End(std::int64_t filesWithMatches, bool stopped, Shortage shortage) {
  Report report;
  report.kind = "end";
  report.first = filesWithMatches;
  report.second = stopped ? 1 : 0;
  // `stopped` is stored as 0 or 1, and the shortage as its integer value.
  report.third = static_cast<std::int64_t>(shortage);
  return report;
}

Reports RecordRun(const std::string& terms, const std::string& types, const std::string& path,
                  const std::function<void(const Report&)>& whenReported, const RunOptions& options,
                  RunState& state) {
  Reports reports;
  // Each report is kept in the list and, when a callback is given, passed to it as it arrives.
  const auto record = [&](Report report) {
    reports.push_back(report);
    if (whenReported) {
      whenReported(report);
    }
  };
  RunSearch(MakeQuery(terms, types, path), options,
            {.phase = [&](RunPhase phase) { record(PhaseReport(phase)); },
             .progress = [&](const std::string& folder, std::int32_t scanned,
                             std::int32_t counted) { record(Progress(folder, scanned, counted)); },
             .row = [&](ResultRecord row) { record(Row(row.path, row.lineNumber)); },
             .ended =
                 [&](const RunEnd& end) {
                   record(End(end.filesWithMatches, end.stopped, end.shortage));
                 }},
            state);
  return reports;
}

Reports RecordRun(const std::string& terms, const std::string& types, const std::string& path,
                  const std::function<void(const Report&)>& whenReported,
                  const RunOptions& options) {
  // Each call gets a fresh RunState.
  RunState state;
  return RecordRun(terms, types, path, whenReported, options, state);
}

void StopThisRun() {
  ThisRun().StopRequested = 1;
}

Reports RowsOf(const Reports& reports) {
  return Of(reports, "row");
}

Reports ProgressOf(const Reports& reports) {
  return Of(reports, "progress");
}

Report EndOf(const Reports& reports) {
  const Reports ends = Of(reports, "end");
  // The last end report, or a default Report when the run reported no end.
  return ends.empty() ? Report{} : ends.back();
}

std::vector<std::string> SortedRowTexts(const Reports& reports) {
  std::vector<std::string> rows;
  for (const Report& row : RowsOf(reports)) {
    rows.push_back(row.text + ":" + row.line);
  }
  // Sorted, so rows from a run can be compared without depending on the order they arrived in.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void PrintTo(const Report& report, std::ostream* out) {
  *out << report.kind << " '" << report.text << "'";
  if (!report.line.empty()) {
    *out << " line " << report.line;
  }
  // The numbers are printed only for the kinds that fill them.
  if (report.kind == "progress" || report.kind == "end") {
    *out << " " << report.first << " " << report.second << " " << report.third;
  }
}
