// What the search pass reports, in its turn: progress when a mark is passed,
// and rows; both wait for the count while it runs beside the pass.

#include <utility>

#include "search/search_run.h"

bool SearchRun::TakeProgressMark() {
  if (counters_.FilesScanned < counters_.NextProgressMark) {
    return false;
  }
  counters_.NextProgressMark = counters_.FilesScanned + kFilesPerProgressReport;
  return true;
}

// While the count runs beside the search pass, reports wait for it, so the
// share of the files is known when they come.
void SearchRun::Progress(const std::string& folder, std::int32_t scanned) {
  if (runningCount_ != nullptr) {
    runningCount_->TakeInTurn(
        [this, folder, scanned] { reports_.progress(folder, scanned, counters_.FilesToScan); },
        CountBeside::Step::Progress);
    return;
  }
  reports_.progress(folder, scanned, counters_.FilesToScan);
}

// A row counts once it is reported: rows that a stop leaves behind are
// neither shown nor counted.
void SearchRun::Found(ResultRecord record) {
  if (runningCount_ != nullptr) {
    runningCount_->TakeInTurn(
        [this, record = std::move(record)]() mutable { Report(std::move(record)); },
        CountBeside::Step::Row);
    return;
  }
  Report(std::move(record));
}

void SearchRun::Report(ResultRecord record) {
  reports_.row(std::move(record));
  ++counters_.FilesWithMatches;
}
