#include "search/run.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/file_handles.h"
#include "platform/paths.h"
#include "platform/read_only_file.h"
#include "platform/window_ops.h"
#include "search/block_scanner.h"
#include "search/count_beside.h"
#include "search/query.h"
#include "search/reader_pool.h"
#include "search/stop_request.h"
#include "search/text_rules.h"
#include "search/walk.h"
#include "window/controls.h"
#include "window/fixed_texts.h"

SearchCounters Counters;
std::vector<ResultRecord> ResultList;
int ReaderThreads = kReadersAsNeeded;
bool CountBesideTheSearch = true;
void (*BeforeCountBeside)() = nullptr;

namespace {

// While the count runs beside the search pass: what the pass shows waits for it.
CountBeside* runningCount = nullptr;

// The query's type filter, with one buffer for every file's folded extension.
// It belongs to one walk: a thread_local buffer would be shared too, but the
// C library ends the process when memory runs short as it registers such a
// buffer's destructor.
class QueryTypes {
 public:
  bool Pass(std::string_view name) {
    FoldCaseUtf8Into(ExtensionOf(name), extension_);
    return PassesTypeFilter(Query.FileTypes, extension_);
  }

 private:
  std::string extension_;
};

// Whether the next folder end shows the progress.
bool ProgressIsDue() {
  return Counters.FilesScanned >= Counters.NextProgressMark;
}

void ShowMessage(int field, const std::string& text) {
  SetStatusText(StatusBar, field, text, kBorderlessLeft);
}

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

// The count text, or what ran short when the search is incomplete.
std::string EndText() {
  switch (RunShortage.load()) {
    case Shortage::FileHandles:
      return kShortOfHandlesText;
    case Shortage::Memory:
      return kShortOfMemoryText;
    case Shortage::None:
      break;
  }
  return DecimalText(Counters.FilesWithMatches) + kFilesWithMatchesText;
}

// Shows the progress at once, whatever the count.
void ShowProgressNow(const std::string& folder, std::int32_t filesScanned) {
  ShowMessage(kMessageField, folder);
  if (Counters.FilesToScan > 0) {
    const std::int64_t percent =
        static_cast<std::int64_t>(filesScanned) * 100 / Counters.FilesToScan;
    SetStatusText(StatusBar, kProgressField, DecimalText(percent) + "%", kBorderlessCentred);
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

// The count on a thread of its own while the search pass runs; no when it
// cannot run beside it, and nothing has run then. The worker alone counts
// first: while the texts wait, it would scan on beyond the one last shown,
// and a stop then would keep rows that one thread, stopped at that text,
// never finds.
bool CountAndSearch(const RowSink& sink) {
  if (!CountBesideTheSearch || WorkerAlone() || !HandlesForACountBeside()) {
    return false;
  }
  CountBeside count(
      [root = Query.RootPath] {
        if (BeforeCountBeside) {
          BeforeCountBeside();
        }
        std::int32_t files = 0;
        WhileMemoryLasts([&] { files = CountFiles(root); });
        return files;
      },
      [](std::int32_t files) { Counters.FilesToScan = files; });
  if (!count.Started()) {
    return false;
  }
  runningCount = &count;
  WhileMemoryLasts([&] {
    SearchPass(Query.RootPath, [&](ResultRecord record) {
      count.TakeInTurn([&sink, record = std::move(record)]() mutable { sink(std::move(record)); },
                       CountBeside::Step::Row);
    });
  });
  WhileMemoryLasts([&] { count.Finish(); });
  runningCount = nullptr;
  if (count.StoppedWhileCounting()) {
    // One thread, stopped in its count, would have found no file, and its
    // search pass would have shown the root at once on its way out.
    WhileMemoryLasts([] { ShowProgressNow(Query.RootPath, 0); });
  }
  return true;
}

}  // namespace

void RunSearch() {
  RunStreamedSearch([](ResultRecord record) { ResultList.push_back(std::move(record)); }, true);
}

void RunStreamedSearch(const RowSink& rows, bool withPercentages) {
  Counters = SearchCounters();
  // A row counts once it is passed on: rows that a stop leaves behind are
  // neither shown nor counted.
  const RowSink sink = [&rows](ResultRecord record) {
    rows(std::move(record));
    ++Counters.FilesWithMatches;
  };
  RunShortage = Shortage::None;
  WhileMemoryLasts([] {
    SetInputsDisabled(true);
    ShowMessage(kMessageField, kPreparingText);
    ShowMessage(kProgressField, "");
  });
  // Runs after a stop too: it winds down at once and the count text says so.
  if (!withPercentages) {
    WhileMemoryLasts([&sink] { SearchPass(Query.RootPath, sink); });
  } else if (!CountAndSearch(sink)) {  // the count first, as it cannot run beside
    WhileMemoryLasts([] { CountPass(Query.RootPath); });
    WhileMemoryLasts([&sink] { SearchPass(Query.RootPath, sink); });
  }
  // Every step to the end is taken, whatever ran short before.
  WhileMemoryLasts([] {
    ShowMessage(kProgressField, "");
    ShowMessage(kMessageField, kLoadingText);
  });
  WhileMemoryLasts(LoadResults);
  WhileMemoryLasts([] { ShowMessage(kMessageField, EndText()); });
  WhileMemoryLasts([] {
    SetControlText(StartButton, kStartCaption);
    SetInputsDisabled(false);
  });
}

void CountPass(const std::string& rootPath) {
  Counters.FilesToScan = CountFiles(rootPath);
}

std::int32_t CountFiles(const std::string& rootPath) {
  std::int32_t files = 0;
  QueryTypes types;
  WalkFolder(rootPath, {.perFile =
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

void SearchPass(const std::string& rootPath, const RowSink& sink) {
  if (WorkerAlone()) {
    ScanOnTheWorker(rootPath, sink);
    return;
  }
  ReaderPool pool(Query.ContentTerms, ReadersOfTheSearchPass(), ReaderThreads == kReadersAsNeeded,
                  [&sink](const std::string& path, std::int64_t lineNumber) {
                    sink({path, DecimalText(lineNumber)});
                  });
  if (!pool.HasReaders()) {
    ScanOnTheWorker(rootPath, sink);
    return;
  }
  QueryTypes types;
  WalkFolder(rootPath, {.perFile =
                            [&pool, &types](const std::string& folder, std::string_view name,
                                            const FolderListing& listing) {
                              if (!types.Pass(name)) {
                                return;
                              }
                              ++Counters.FilesScanned;
                              // After a stop the file could give no row.
                              if (IsStopRequested()) {
                                return;
                              }
                              pool.Scan(listing, folder, name);
                            },
                        .folderEnd =
                            [&pool](const std::string& folder) {
                              pool.PassOnFinished();
                              // A progress text tells that every file before it was scanned, as
                              // with the worker alone, so it goes on behind their answers.
                              if (TakeProgressMark()) {
                                pool.AfterFilesSoFar([folder, scanned = Counters.FilesScanned] {
                                  ShowProgress(folder, scanned);
                                });
                              }
                            },
                        .freeHandles = [&pool] { return pool.WaitForAll(); }});
}

void ScanOnTheWorker(const std::string& rootPath, const RowSink& sink) {
  BlockScanner scanner(Query.ContentTerms);
  QueryTypes types;
  WalkFolder(rootPath, {.perFile =
                            [&](const std::string& folder, std::string_view name,
                                const FolderListing& listing) {
                              if (!types.Pass(name)) {
                                return;
                              }
                              ScanFile(folder, name, listing, scanner, sink);
                              ++Counters.FilesScanned;
                            },
                        .folderEnd = ReportProgress,
                        .freeHandles = nullptr});
}

int ScanFile(const std::string& folder, std::string_view name, const FolderListing& listing,
             BlockScanner& scanner, const RowSink& sink) {
  // After a stop the file could give no row: a folder of a million files
  // would otherwise still open and close each one on the way out.
  if (IsStopRequested()) {
    return 0;
  }
  ReadOnlyFile file;
  if (!file.OpenEntry(listing)) {
    if (file.RanOutOfHandles()) {
      NoteShortage(Shortage::FileHandles);
    }
    return 0;
  }
  // 64-bit: a file of a few GiB can hold more than 2^31 lines.
  const std::int64_t lineNumber = scanner.FirstMatchingLine(file);
  if (lineNumber == 0) {
    return 0;
  }
  // The path is made only for a result, the one place that needs it.
  sink({JoinPath(folder, name), DecimalText(lineNumber)});
  return 1;
}

void ReportProgress(const std::string& folder) {
  if (TakeProgressMark()) {
    ShowProgress(folder, Counters.FilesScanned);
  }
}

bool TakeProgressMark() {
  if (!ProgressIsDue()) {
    return false;
  }
  Counters.NextProgressMark = Counters.FilesScanned + kFilesPerProgressReport;
  return true;
}

void ShowProgress(const std::string& folder, std::int32_t filesScanned) {
  if (runningCount != nullptr) {
    runningCount->TakeInTurn([folder, filesScanned] { ShowProgressNow(folder, filesScanned); },
                             CountBeside::Step::Progress);
    return;
  }
  ShowProgressNow(folder, filesScanned);
}

void LoadResults() {
  // Emptied also when a row cannot be added for want of memory.
  const std::vector<ResultRecord> records = std::exchange(ResultList, {});
  ClearRows(ResultView);
  for (const ResultRecord& record : records) {
    AddRow(ResultView, {record.path, record.lineNumber});
  }
}

void SetInputsDisabled(bool disabled) {
  for (int control : {TermField, PathField, TypesField, ChooseButton}) {
    DisableControl(control, disabled ? 1 : 0);
  }
}
