#include "search/reader_pool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "platform/system/file_handles.h"
#include "platform/system/paths.h"
#include "platform/system/processors.h"
#include "search/run.h"
#include "search/stop_request.h"

void (*BeforeReaderOpens)() = nullptr;
void (*BeforeReaderScan)() = nullptr;
void (*AfterReaderScan)(const std::string& path, std::int64_t lineNumber) = nullptr;

namespace {

// A reader's deepest call, a read beneath the scan of a block, took under
// 8 KiB (measured with a stack filled beforehand); the rest is margin, and a
// sanitizer's larger frames.
constexpr std::size_t kReaderStackBytes = 256 * 1024;

std::atomic<int> runningReaders{0};

}  // namespace

int RunningReaders() {
  return runningReaders.load();
}

ReaderPool::ReaderPool(const std::vector<ContentTerm>& terms, int readers, bool asTheDiskNeeds,
                       Answer answer)
    : terms_(terms),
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

void ReaderPool::StartReaders(int count) {
  if (count <= readersAsked_) {
    return;
  }
  readersAsked_ = count;
  // The system may give fewer threads, or less memory, than asked for: the
  // readers there are do the work. Room for all is made first, so that a
  // started reader is never left without its place in the list.
  try {
    readers_.reserve(static_cast<std::size_t>(count));
    while (static_cast<int>(readers_.size()) < count) {
      auto scanner = std::make_shared<BlockScanner>(terms_);
      Thread reader(kReaderStackBytes, [this, scanner, run = &ThisRun()] {
        const WorkingForRun working(*run);
        ReadFiles(*scanner);
      });
      if (!reader.Started()) {
        return;
      }
      readers_.push_back(std::move(reader));
    }
  } catch (const std::bad_alloc&) {
  }
}

void ReaderPool::StartEveryReader() {
  cacheFirst_.Stop();
  StartReaders(budget_.readers);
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

bool ReaderPool::ScanCachedOnTheWalk(const FolderListing& listing, const std::string& folder,
                                     std::string_view name) {
  if (BeforeFileScan) {
    BeforeFileScan(JoinPath(folder, name));
  }
  ReadOnlyFile file;
  std::int64_t lineNumber = 0;
  bool readersWanted = false;
  BlockScanner& scanner = ScannerOf(walkScanner_, terms_);
  switch (workerFirst_->ScanCached(listing, scanner, file, lineNumber, readersWanted)) {
    case WorkerFirst::Outcome::ForReaders:
      return false;
    case WorkerFirst::Outcome::Gone:
      return true;
    case WorkerFirst::Outcome::Scanned:
      break;
    case WorkerFirst::Outcome::WaitsForTheDisk:
      // A lone file that must wait for the disk is read here; readers start
      // once files keep missing.
      if (readersWanted) {
        StartEveryReader();
      }
      if (!file.Rewind() && !file.OpenEntry(listing)) {
        return true;  // gone since the first open
      }
      if (!readers_.empty()) {
        // The files after it are likely on the disk too: readers wait for
        // them together while the walk goes on, and it tries again after a
        // batch.
        workerFirst_->LeaveTheNextToReaders();
        FreePlace().file = std::move(file);
        HandOver(folder, name, std::nullopt);
        return true;
      }
      lineNumber = scanner.FirstMatchingLine(file);
      break;
  }
  // Its answer goes on in its turn, behind those of the files in flight.
  FreePlace();
  HandOver(folder, name, lineNumber);
  return true;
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
      WaitUntilScanned(handBack_.WalkHasEnded() ? 1 : budget_.filesPerWake);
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

bool ReaderPool::WaitForAll() {
  bool any = false;
  while (!handBack_.WaitUntilAllPassedOn(any)) {
    StartEveryReader();
  }
  return any;
}

void ReaderPool::WaitUntilScanned(std::uint64_t count) {
  const auto onWake = [this] {
    PassOnFinished();
    if (onWake_) {
      onWake_();
    }
  };
  while (handBack_.WaitUntilScanned(count, onWake)) {
    // The last files in flight wait for the disk: the rest of the readers
    // help, started here once the walk, which starts them, has ended.
    StartEveryReader();
  }
}

void ReaderPool::ReadFiles(BlockScanner& scanner) {
  ++runningReaders;
  // On the stack, so that a reader short of memory goes on.
  std::array<std::uint64_t, kMostFilesPerBatch> toScan{};
  std::array<FileBatch::Job, kMostFilesPerBatch> jobs{};
  FileBatch batch(budget_.filesPerBatch, [] { return IsStopRequested(); });
  std::size_t files = 0;
  while (handBack_.Take(std::span(toScan.data(), budget_.filesPerBatch), files)) {
    const bool cachedFirst = cacheFirst_.TryCacheFirst();
    if (BeforeReaderOpens) {
      BeforeReaderOpens();
    }
    // After a stop no file could give a row, so none is opened.
    const bool openTried = files > 1 && batch.Batches() && !IsStopRequested();
    if (openTried) {
      for (std::size_t file = 0; file < files; ++file) {
        FileInFlight& place = handBack_.PlaceOf(toScan[file]);
        jobs[file] = {&place.entry, &place.file};
      }
      batch.OpenAndReadFirst(std::span(jobs.data(), files), kScanBlockSize, cachedFirst);
    }
    for (const std::uint64_t number : std::span(toScan.data(), files)) {
      FileInFlight& place = handBack_.PlaceOf(number);
      if (BeforeReaderScan) {
        BeforeReaderScan();
      }
      if (BeforeFileScan) {
        BeforeFileScan(place.path);
      }
      bool missed = false;
      const std::int64_t lineNumber =
          ScanOnAReader(scanner, batch, place, cachedFirst, openTried, missed);
      // Once every file taken is scanned, none is open: the worker counts on
      // that when it must open a file itself for want of handles.
      if (number == toScan[files - 1]) {
        batch.CloseHeldFiles();
      }
      if (AfterReaderScan) {
        AfterReaderScan(place.path, lineNumber);
      }
      // A second file that missed close to another asks for every reader.
      handBack_.HandBack(number, lineNumber, missed && cacheFirst_.NoteMiss(number));
    }
  }
  --runningReaders;
}

std::int64_t ReaderPool::ScanOnAReader(BlockScanner& scanner, FileBatch& batch, FileInFlight& place,
                                       bool cachedFirst, bool openTried, bool& missed) {
  // After a stop the file could give no row, so it is not opened. One that
  // finds no handle left is opened again by the worker, once the others in
  // flight have let theirs go.
  if (!place.file.IsOpen() && !IsStopRequested() &&
      (openTried || !place.file.OpenHeld(place.entry))) {
    place.retryOnTheWorker = place.file.RanOutOfHandles();
    if (place.file.RanOutOfMemory()) {
      NoteShortage(Shortage::Memory);  // the file is there: the run is not whole
    }
  }
  if (!place.retryOnTheWorker) {
    place.entry.LetGo();
  }
  if (cachedFirst) {
    place.file.ReadOnlyWhatIsCached();
  }
  // A stop set meanwhile makes this read nothing.
  std::int64_t lineNumber = scanner.FirstMatchingLine(place.file);
  if (place.file.WouldWait()) {
    missed = true;
    if (place.file.Rewind() || place.file.Open(place.path)) {
      lineNumber = scanner.FirstMatchingLine(place.file);
    }
  }
  batch.CloseLater(place.file);
  return lineNumber;
}

bool ReaderPool::OpenOnTheWalk(ReadOnlyFile& file, const FolderListing& listing) {
  if (file.OpenEntry(listing) ||
      (file.RanOutOfHandles() && WaitForAll() && file.OpenEntry(listing))) {
    return true;
  }
  // Every handle of the pool is free, and still none is left.
  if (file.RanOutOfHandles()) {
    NoteShortage(Shortage::FileHandles);
  } else if (file.RanOutOfMemory()) {
    NoteShortage(Shortage::Memory);
  }
  return false;
}

std::int64_t ReaderPool::ScanAgainOnTheWorker(FileInFlight& head) {
  // The files in flight now; the walk may hand more over meanwhile, which
  // hold their folders' handles: they wait for a place behind these.
  const std::uint64_t inFlight = handBack_.InFlight();
  WaitUntilScanned(inFlight);
  std::int64_t lineNumber = 0;
  // Every other file in flight has let its handle go; what can still hold
  // the last one are the folders of files behind it that wait here too.
  const bool opened = !IsStopRequested() &&
                      (head.Reopen() || (head.file.RanOutOfHandles() &&
                                         handBack_.LetLaterRetriesGo(inFlight) && head.Reopen()));
  if (opened) {
    lineNumber = ScannerOf(workerScanner_, terms_).FirstMatchingLine(head.file);
    head.file.Close();
  } else if (!IsStopRequested() && (head.file.RanOutOfHandles() || head.lostItsHold)) {
    // No handle of the pool's is left to free, or the path without its
    // folder's hold did not open (it may be longer than the system resolves
    // at once): the file was not searched, and the run must not look whole.
    NoteShortage(Shortage::FileHandles);
  } else if (!IsStopRequested() && head.file.RanOutOfMemory()) {
    NoteShortage(Shortage::Memory);
  }
  head.entry.LetGo();
  return lineNumber;
}

BlockScanner& ReaderPool::ScannerOf(std::optional<BlockScanner>& scanner,
                                    const std::vector<ContentTerm>& terms) {
  if (!scanner) {
    scanner.emplace(terms);
  }
  return *scanner;
}
