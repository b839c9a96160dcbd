#include "search/run.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/system/file_handles.h"
#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "platform/system/read_only_file.h"
#include "platform/system/thread.h"
#include "search/block_scanner.h"
#include "search/count_beside.h"
#include "search/query.h"
#include "search/reader_pool.h"
#include "search/text_rules.h"
#include "search/walk.h"

int ReaderThreads = kReadersAsNeeded;
bool CountBesideTheSearch = true;
void (*BeforeCountBeside)() = nullptr;
void (*BeforeFileScan)(const std::string& path) = nullptr;

namespace {

std::atomic<int> runsUnderWay{0};

struct SearchCounters {
  std::int32_t FilesToScan = 0;
  std::int32_t FilesScanned = 0;
  std::int32_t NextProgressMark = 0;
  std::int32_t FilesWithMatches = 0;
};

// The query's type filter, with one buffer for every file's folded extension.
// It belongs to one walk: a thread_local buffer would be shared too, but the
// C library ends the process when memory runs short as it registers such a
// buffer's destructor.
class QueryTypes {
 public:
  explicit QueryTypes(const SearchQuery& query) : query_(query) {}

  bool Pass(std::string_view name) {
    FoldCaseUtf8Into(ExtensionOf(name), extension_);
    return PassesTypeFilter(query_.FileTypes, extension_);
  }

 private:
  const SearchQuery& query_;
  std::string extension_;
};

// The walk's thread beside the worker: its deepest call is no deeper than
// the worker's walk, which runs on a stack of this size too.
constexpr std::size_t kWalkStackBytes = 256 * 1024;

// Runs a step of the run; memory that runs out ends it as a shortage, which
// winds the rest of the run down as a stop does.
template <typename Step>
void WhileMemoryLasts(const Step& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    NoteShortage(Shortage::Memory);
  }
}

// The worker scans each file itself, with no reader beside it.
bool WorkerAlone() {
  return ReaderThreads != kReadersAsNeeded && ReaderThreads <= 1;
}

// The readers of the search pass, unless the worker is alone.
int ReadersOfTheSearchPass() {
  return ReaderThreads == kReadersAsNeeded ? kReadersForAColdDisk
                                           : std::min(ReaderThreads, kMostReaderThreads);
}

// The count walk's listings take handles too; beside the search it runs only
// where they cannot take those that the search walk and the readers need.
bool HandlesForACountBeside() {
  return HandlesBesideTheWalk() >=
         FolderListingBudget() + ReaderPool::MostHandles(ReadersOfTheSearchPass());
}

std::int32_t CountFiles(const SearchQuery& query) {
  std::int32_t files = 0;
  QueryTypes types(query);
  WalkFolder(query.RootPath, {.perFile =
                                  [&files, &types](const std::string&, std::string_view name,
                                                   const FolderListing&) {
                                    if (types.Pass(name)) {
                                      ++files;
                                    }
                                  },
                              .folderEnd = nullptr,
                              .freeHandles = nullptr});
  return files;
}

// One run, on the worker: its counters, and the reports it makes in turn.
// It keeps its own copy of the query: a run let go while a call blocks it
// must not see the next run's.
class SearchRun {
 public:
  SearchRun(const RunReports& reports, RunState& state)
      : reports_(reports), state_(state), query_(Query) {
    ++runsUnderWay;
  }
  ~SearchRun() { --runsUnderWay; }
  SearchRun(const SearchRun&) = delete;
  SearchRun& operator=(const SearchRun&) = delete;

  void Run(bool withCount) {
    const WorkingForRun working(state_);
    WhileMemoryLasts([this] { reports_.phase(RunPhase::Counting); });
    // The search pass runs after a stop too: it winds down at once.
    if (!withCount) {
      WhileMemoryLasts([this] { Search(); });
    } else if (!SearchWithTheCountBeside()) {  // the count first, as it cannot run beside
      WhileMemoryLasts([this] { counters_.FilesToScan = CountFiles(query_); });
      WhileMemoryLasts([this] { Search(); });
    }
    // Every step to the end is taken, whatever ran short before.
    WhileMemoryLasts([this] { reports_.phase(RunPhase::Loading); });
    WhileMemoryLasts([this] {
      reports_.ended({.filesWithMatches = counters_.FilesWithMatches,
                      .stopped = StopRequested.load() != 0,
                      .shortage = state_.shortage.load()});
    });
  }

 private:
  // The count on a thread of its own while the search pass runs; no when it
  // cannot run beside it, and nothing has run then. The worker alone counts
  // first: while the reports wait, it would scan on beyond the one last
  // shown, and a stop then would keep rows that one thread, stopped at that
  // report, never finds.
  bool SearchWithTheCountBeside() {
    if (!CountBesideTheSearch || WorkerAlone() || !HandlesForACountBeside()) {
      return false;
    }
    CountBeside count(
        [this] {
          const WorkingForRun working(state_);
          if (BeforeCountBeside) {
            BeforeCountBeside();
          }
          std::int32_t files = 0;
          WhileMemoryLasts([&] { files = CountFiles(query_); });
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

  // The search pass with readers beside the worker, or with the worker alone.
  void Search() {
    reports_.phase(RunPhase::Searching);
    if (WorkerAlone()) {
      ScanOnTheWorker();
      return;
    }
    ReaderPool pool(query_.ContentTerms, ReadersOfTheSearchPass(),
                    ReaderThreads == kReadersAsNeeded,
                    [this](const std::string& path, std::int64_t lineNumber) {
                      Found({path, DecimalText(lineNumber)});
                    });
    if (!pool.HasReaders()) {
      ScanOnTheWorker();
      return;
    }
    // What the count beside holds goes on while the worker waits for a long
    // file, rather than after it: a run let go there shows it. The pool
    // passes on the answers that are in first.
    pool.WhenWoken([this] {
      if (runningCount_ != nullptr) {
        runningCount_->TakeWhatIsHeld();
      }
    });
    const WakesReachThePool wakes(state_, pool);
    // The walk has a thread of its own, and the worker passes the readers'
    // answers on: a listing, an open or a read that holds the walk, as a
    // dead share does, then holds back no row of a file searched whole, and
    // a stop shows them all. The worker stays the one thread that reports.
    Thread walk(kWalkStackBytes, [this, &pool] {
      const WorkingForRun working(state_);
      WhileMemoryLasts([this, &pool] { WalkForThePool(pool); });
      pool.EndOfTheWalk();
    });
    if (!walk.Started()) {
      ScanOnTheWorker();
      return;
    }
    pool.PassOnUntilTheWalkEnds();
  }

  // On the walk's thread: hands each file over to `pool`.
  void WalkForThePool(ReaderPool& pool) {
    QueryTypes types(query_);
    WalkFolder(query_.RootPath,
               {.perFile =
                    [this, &pool, &types](const std::string& folder, std::string_view name,
                                          const FolderListing& listing) {
                      if (!types.Pass(name)) {
                        return;
                      }
                      ++counters_.FilesScanned;
                      // After a stop the file could give no row.
                      if (IsStopRequested()) {
                        return;
                      }
                      pool.Scan(listing, folder, name);
                    },
                .folderEnd =
                    [this, &pool](const std::string& folder) {
                      // A progress report tells that every file before it was
                      // scanned, as with the worker alone, so it goes on behind
                      // their answers.
                      if (TakeProgressMark()) {
                        pool.AfterFilesSoFar([this, folder, scanned = counters_.FilesScanned] {
                          Progress(folder, scanned);
                        });
                      }
                    },
                .freeHandles = [&pool] { return pool.WaitForAll(); }});
  }

  // While it lives, a wake of the run reaches `pool`'s waits.
  class WakesReachThePool {
   public:
    WakesReachThePool(RunState& state, ReaderPool& pool) : state_(state) {
      state_.WhileReadersRun([&pool] { pool.Wake(); });
    }
    ~WakesReachThePool() { state_.WhileReadersRun(nullptr); }
    WakesReachThePool(const WakesReachThePool&) = delete;
    WakesReachThePool& operator=(const WakesReachThePool&) = delete;

   private:
    RunState& state_;
  };

  void ScanOnTheWorker() {
    BlockScanner scanner(query_.ContentTerms);
    QueryTypes types(query_);
    WalkFolder(query_.RootPath, {.perFile =
                                     [&](const std::string& folder, std::string_view name,
                                         const FolderListing& listing) {
                                       if (!types.Pass(name)) {
                                         return;
                                       }
                                       ScanFile(folder, name, listing, scanner);
                                       ++counters_.FilesScanned;
                                     },
                                 .folderEnd =
                                     [this](const std::string& folder) {
                                       if (TakeProgressMark()) {
                                         Progress(folder, counters_.FilesScanned);
                                       }
                                     },
                                 .freeHandles = nullptr});
  }

  // `listing` stands at the file's entry in its folder.
  void ScanFile(const std::string& folder, std::string_view name, const FolderListing& listing,
                BlockScanner& scanner) {
    // After a stop the file could give no row: a folder of a million files
    // would otherwise still open and close each one on the way out.
    if (IsStopRequested()) {
      return;
    }
    if (BeforeFileScan) {
      BeforeFileScan(JoinPath(folder, name));
    }
    ReadOnlyFile file;
    if (!file.OpenEntry(listing)) {
      if (file.RanOutOfHandles()) {
        NoteShortage(Shortage::FileHandles);
      } else if (file.RanOutOfMemory()) {
        NoteShortage(Shortage::Memory);
      }
      return;
    }
    // 64-bit: a file of a few GiB can hold more than 2^31 lines.
    const std::int64_t lineNumber = scanner.FirstMatchingLine(file);
    if (lineNumber != 0) {
      // The path is made only for a result, the one place that needs it.
      Found({JoinPath(folder, name), DecimalText(lineNumber)});
    }
  }

  // When the progress is due at a folder end, sets the next mark and answers
  // yes.
  bool TakeProgressMark() {
    if (counters_.FilesScanned < counters_.NextProgressMark) {
      return false;
    }
    counters_.NextProgressMark = counters_.FilesScanned + kFilesPerProgressReport;
    return true;
  }

  // While the count runs beside the search pass, reports wait for it, so the
  // share of the files is known when they come.
  void Progress(const std::string& folder, std::int32_t scanned) {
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
  void Found(ResultRecord record) {
    if (runningCount_ != nullptr) {
      runningCount_->TakeInTurn(
          [this, record = std::move(record)]() mutable { Report(std::move(record)); },
          CountBeside::Step::Row);
      return;
    }
    Report(std::move(record));
  }

  void Report(ResultRecord record) {
    reports_.row(std::move(record));
    ++counters_.FilesWithMatches;
  }

  const RunReports& reports_;
  RunState& state_;
  const SearchQuery query_;
  SearchCounters counters_;
  // While the count runs beside the search pass: what the pass reports waits
  // for it.
  CountBeside* runningCount_ = nullptr;
};

}  // namespace

int RunsUnderWay() {
  return runsUnderWay.load();
}

void RunSearch(const RunReports& reports, bool withCount, RunState& state) {
  std::optional<SearchRun> run;
  try {
    run.emplace(reports, state);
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
                     .stopped = StopRequested.load() != 0,
                     .shortage = state.shortage.load()});
    });
    return;
  }
  run->Run(withCount);
}

void RunSearch(const RunReports& reports, bool withCount) {
  RunState state;
  RunSearch(reports, withCount, state);
}
