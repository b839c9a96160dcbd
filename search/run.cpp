#include "search/run.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "platform/system/file_handles.h"
#include "platform/system/folder_listing.h"
#include "search/search_run.h"
#include "search/this_run.h"
#include "search/type_filter.h"
#include "search/while_memory_lasts.h"

namespace {

std::atomic<int> runsUnderWay{0};

}  // namespace

SearchRun::SearchRun(const SearchQuery& query, const RunOptions& options, const RunReports& reports,
                     RunState& state)
    : reports_(reports), state_(state), query_(query), options_(options) {
  ++runsUnderWay;
}

SearchRun::~SearchRun() {
  --runsUnderWay;
}

void SearchRun::Run() {
  const WorkingForRun working(state_);
  WhileMemoryLasts([this] { reports_.phase(RunPhase::Counting); });
  // The search pass runs after a stop too: it winds down at once.
  if (!options_.withCount) {
    WhileMemoryLasts([this] { Search(); });
  } else if (!SearchWithTheCountBeside()) {  // the count first, as it cannot run beside
    WhileMemoryLasts([this] { counters_.FilesToScan = CountFiles(query_, options_.hooks); });
    WhileMemoryLasts([this] { Search(); });
  }
  // Every step to the end is taken, whatever ran short before.
  WhileMemoryLasts([this] { reports_.phase(RunPhase::Loading); });
  WhileMemoryLasts([this] {
    reports_.ended({.filesWithMatches = counters_.FilesWithMatches,
                    .stopped = state_.StopRequested.load() != 0,
                    .shortage = state_.shortage.load()});
  });
}

bool SearchRun::WorkerAlone() const {
  return options_.readerThreads != kReadersAsNeeded && options_.readerThreads <= 1;
}

int SearchRun::ReadersOfTheSearchPass() const {
  return options_.readerThreads == kReadersAsNeeded
             ? kReadersForAColdDisk
             : std::min(options_.readerThreads, kMostReaderThreads);
}

// The worker alone counts first: while the reports wait, it would scan on
// beyond the one last shown, and a stop then would keep rows that one thread,
// stopped at that report, never finds. The count walk's listings take handles
// too; beside the search it runs only where they cannot take those that the
// search walk and the readers need.
bool SearchRun::SearchWithTheCountBeside() {
  if (!options_.countBeside || WorkerAlone() ||
      HandlesBesideTheWalk() <
          FolderListingBudget() + ReaderPool::MostHandles(ReadersOfTheSearchPass())) {
    return false;
  }
  CountBeside count(
      state_,
      [this] {
        if (options_.hooks.beforeCountBeside) {
          options_.hooks.beforeCountBeside();
        }
        std::int32_t files = 0;
        WhileMemoryLasts([&] { files = CountFiles(query_, options_.hooks); });
        return files;
      },
      [this](std::int32_t files) { counters_.FilesToScan = files; },
      [this] { state_.WakeTheWorker(); });
  if (!count.Started()) {
    return false;
  }
  runningCount_ = &count;
  WhileMemoryLasts([this] { Search(); });
  WhileMemoryLasts([&count] { count.Finish(); });
  runningCount_ = nullptr;
  if (count.StoppedWhileCounting()) {
    // One thread, stopped in its count, would have found no file, and its
    // search pass would have reported the root at once on its way out.
    WhileMemoryLasts([this] { reports_.progress(query_.RootPath, 0, counters_.FilesToScan); });
  }
  return true;
}

int RunsUnderWay() {
  return runsUnderWay.load();
}

void RunSearch(const SearchQuery& query, const RunOptions& options, const RunReports& reports,
               RunState& state) {
  std::optional<SearchRun> run;
  try {
    run.emplace(query, options, reports, state);
  } catch (const std::bad_alloc&) {
    // Not even the run's copy of the query could be made: it reports its
    // steps as any run does and ends as short of memory, with nothing
    // searched.
    const WorkingForRun working(state);
    NoteShortage(Shortage::Memory);
    WhileMemoryLasts([&reports] { reports.phase(RunPhase::Counting); });
    WhileMemoryLasts([&reports] { reports.phase(RunPhase::Loading); });
    WhileMemoryLasts([&reports, &state] {
      reports.ended({.filesWithMatches = 0,
                     .stopped = state.StopRequested.load() != 0,
                     .shortage = state.shortage.load()});
    });
    return;
  }
  run->Run();
}
