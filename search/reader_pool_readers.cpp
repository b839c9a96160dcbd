// The readers: started as the disk needs them (cache first), and each
// one's loop over the files it takes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "search/reader_pool.h"
#include "search/this_run.h"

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

void ReaderPool::ReadFiles(BlockScanner& scanner) {
  ++runningReaders;
  // On the stack, so that a reader short of memory goes on.
  std::array<std::uint64_t, kMostFilesPerBatch> toScan{};
  std::array<FileBatch::Job, kMostFilesPerBatch> jobs{};
  FileBatch batch(budget_.filesPerBatch, [] { return IsStopRequested(); });
  std::size_t files = 0;
  while (handBack_.Take(std::span(toScan.data(), budget_.filesPerBatch), files)) {
    const bool cachedFirst = cacheFirst_.TryCacheFirst();
    if (hooks_.beforeReaderOpens) {
      hooks_.beforeReaderOpens();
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
      if (hooks_.beforeReaderScan) {
        hooks_.beforeReaderScan();
      }
      if (hooks_.beforeFileScan) {
        hooks_.beforeFileScan(place.path);
      }
      bool missed = false;
      const std::int64_t lineNumber =
          ScanOnAReader(scanner, batch, place, cachedFirst, openTried, missed);
      // Once every file taken is scanned, none is open: the worker counts on
      // that when it must open a file itself for want of handles.
      if (number == toScan[files - 1]) {
        batch.CloseHeldFiles();
      }
      if (hooks_.afterReaderScan) {
        hooks_.afterReaderScan(place.path, lineNumber);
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
