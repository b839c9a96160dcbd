#pragma once
// One run, on the worker: its counters, and the reports it makes in turn.
// Its phases and the count are in run.cpp, the search pass in search_pass.cpp,
// what the pass reports in turn in pass_reports.cpp.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/folder_listing.h"
#include "search/block_scanner.h"
#include "search/count_beside.h"
#include "search/query.h"
#include "search/reader_pool.h"
#include "search/run_options.h"
#include "search/run_reports.h"
#include "search/run_state.h"

struct SearchCounters {
  std::int32_t FilesToScan = 0;
  std::int32_t FilesScanned = 0;
  std::int32_t NextProgressMark = 0;
  std::int32_t FilesWithMatches = 0;
};

class SearchRun {
 public:
  // Copies the query and the options: a run let go while a call blocks it
  // must not see the next run's.
  SearchRun(const SearchQuery& query, const RunOptions& options, const RunReports& reports,
            RunState& state);
  ~SearchRun();
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  void Run();

 private:
  // The count on a thread of its own while the search pass runs; no when it
  // cannot run beside it, and nothing has run then.
  bool SearchWithTheCountBeside();

  // The worker scans each file itself, with no reader beside it.
  bool WorkerAlone() const;
  // The readers of the search pass, unless the worker is alone.
  int ReadersOfTheSearchPass() const;
  // The search pass with readers beside the worker, or with the worker alone.
  void Search();
  // On the walk's thread: hands each file over to `pool`.
  void WalkForThePool(ReaderPool& pool);
  void ScanOnTheWorker();
  // `listing` stands at the file's entry in its folder.
  void ScanFile(const std::string& folder, std::string_view name, const FolderListing& listing,
                BlockScanner& scanner);

  // When the progress is due at a folder end, sets the next mark and answers
  // yes.
  bool TakeProgressMark();
  void Progress(const std::string& folder, std::int32_t scanned);
  void Found(ResultRecord record);
  void Report(ResultRecord record);

  const RunReports& reports_;
  RunState& state_;
  const SearchQuery query_;
  const RunOptions options_;
  SearchCounters counters_;
  // While the count runs beside the search pass: what the pass reports waits
  // for it.
  CountBeside* runningCount_ = nullptr;
};
