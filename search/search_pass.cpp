// The search pass: the worker alone, or readers beside it with the walk on a
// thread of its own.

#include <string_view>

#include "platform/system/paths.h"
#include "platform/system/read_only_file.h"
#include "platform/system/thread.h"
#include "search/search_run.h"
#include "search/text_rules.h"
#include "search/this_run.h"
#include "search/type_filter.h"
#include "search/walk.h"
#include "search/while_memory_lasts.h"

namespace {

// The walk's thread beside the worker: its deepest call is no deeper than
// the worker's walk, which runs on a stack of this size too.
constexpr std::size_t kWalkStackBytes = 256 * 1024;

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

}  // namespace

void SearchRun::Search() {
  reports_.phase(RunPhase::Searching);
  if (WorkerAlone()) {
    ScanOnTheWorker();
    return;
  }
  ReaderPool pool(query_.ContentTerms, ReadersOfTheSearchPass(),
                  options_.readerThreads == kReadersAsNeeded, options_.hooks,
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

void SearchRun::WalkForThePool(ReaderPool& pool) {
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
              .freeHandles = [&pool] { return pool.WaitForAll(); }},
             options_.hooks);
}

void SearchRun::ScanOnTheWorker() {
  BlockScanner scanner(query_.ContentTerms);
  QueryTypes types(query_);
  WalkFolder(
      query_.RootPath,
      {.perFile =
           [&](const std::string& folder, std::string_view name, const FolderListing& listing) {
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
       .freeHandles = nullptr},
      options_.hooks);
}

void SearchRun::ScanFile(const std::string& folder, std::string_view name,
                         const FolderListing& listing, BlockScanner& scanner) {
  // After a stop the file could give no row: a folder of a million files
  // would otherwise still open and close each one on the way out.
  if (IsStopRequested()) {
    return;
  }
  if (options_.hooks.beforeFileScan) {
    options_.hooks.beforeFileScan(JoinPath(folder, name));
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
