// The pool's coordination: which policy its readers follow, the hand-over
// from the walk and the worker's passing on in walk order.

#include "search/reader_pool.h"

#include <utility>

#include "platform/system/file_handles.h"
#include "platform/system/processors.h"
#include "search/this_run.h"

ReaderPool::ReaderPool(const std::vector<ContentTerm>& terms, int readers, bool asTheDiskNeeds,
                       const RunHooks& hooks, Answer answer)
    : terms_(terms),
      hooks_(hooks),
      budget_(ReaderBudgetFor(readers, HandlesBesideTheWalk())),
      handBack_(budget_.filesInFlight, budget_.filesPerWake, std::move(answer)) {
  if (budget_.readers == 0) {
    return;  // too few handles: the worker scans alone
  }
  MakeRoomForOpenFiles(budget_.openFiles);
  const int processors = UsableProcessors();
  if (processors == 1 && ReadOnlyFile::CanReadOnlyWhatIsCached()) {
    workerFirst_.emplace(budget_.filesPerWake);
    return;
  }
  if (asTheDiskNeeds && processors > 0 && processors < budget_.readers &&
      ReadOnlyFile::CanReadOnlyWhatIsCached()) {
    cacheFirst_.Start();
    StartReaders(processors);
  } else {
    StartReaders(budget_.readers);
  }
}

ReaderPool::~ReaderPool() {
  handBack_.Close();
  readers_.clear();  // each waits for its thread's end
}

void ReaderPool::Scan(const FolderListing& listing, const std::string& folder,
                      std::string_view name) {
  if (workerFirst_ && ScanCachedOnTheWalk(listing, folder, name)) {
    return;
  }
  FileInFlight& place = FreePlace();
  // The reader opens the file, so the walk pays only for listing it; without
  // a handle left to hold its folder by, the file is opened here.
  if (!HoldCurrentEntry(listing, place.entry) && !OpenOnTheWalk(place.file, listing)) {
    return;
  }
  HandOver(folder, name, std::nullopt);
}

FileInFlight& ReaderPool::FreePlace() {
  while (!handBack_.WaitForRoom()) {
    // The files in flight wait for the disk: the rest of the readers help.
    StartEveryReader();
  }
  return handBack_.NextPlace();
}

void ReaderPool::HandOver(const std::string& folder, std::string_view name,
                          std::optional<std::int64_t> answer) {
  // The worker alone on one processor starts none until files miss; a file
  // it could not open for want of handles would wait for a reader for ever.
  if (handBack_.HandOver(folder, name, answer) || (readers_.empty() && !answer)) {
    StartEveryReader();
  }
}

void ReaderPool::PassOnUntilTheWalkEnds() {
  for (;;) {
    try {
      PassOnFinished();
      if (handBack_.AllDone()) {
        return;
      }
      // A batch at a time while the walk goes on, as one wake per file cost
      // more than it gave; after it, one at a time, so that each row goes on
      // as soon as it is in, also while a long file further on is read.
      WaitUntilScanned(budget_.filesPerWake, 1);
    } catch (const std::bad_alloc&) {
      // The answers still in flight must go on all the same, or the walk
      // would wait for room for ever: the run says that it is incomplete.
      NoteShortage(Shortage::Memory);
    }
  }
}

void ReaderPool::PassOnFinished() {
  // A wake in the worker's wait for a file that it scans again lands here
  // once more: that file is the head, and this call takes care of it.
  if (passingOn_) {
    return;
  }
  passingOn_ = true;
  struct Done {
    bool& passingOn;
    ~Done() { passingOn = false; }
  } done{passingOn_};
  while (FileInFlight* head = handBack_.ScannedHead()) {
    if (head->retryOnTheWorker) {
      head->TakeAnswer(ScanAgainOnTheWorker(*head));
    }
    handBack_.PassOnHead();
  }
}

void ReaderPool::WaitUntilScanned(std::uint64_t count, std::uint64_t mostOnceTheWalkHasEnded) {
  const auto onWake = [this] {
    PassOnFinished();
    if (onWake_) {
      onWake_();
    }
  };
  while (handBack_.WaitUntilScanned(count, onWake, mostOnceTheWalkHasEnded)) {
    // The last files in flight wait for the disk: the rest of the readers
    // help, started here once the walk, which starts them, has ended.
    StartEveryReader();
  }
}

BlockScanner& ReaderPool::ScannerOf(std::optional<BlockScanner>& scanner,
                                    const std::vector<ContentTerm>& terms) {
  if (!scanner) {
    scanner.emplace(terms);
  }
  return *scanner;
}
