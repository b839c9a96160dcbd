#include "search/reader_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include "platform/file_handles.h"
#include "platform/paths.h"
#include "platform/processors.h"
#include "search/stop_request.h"

void (*BeforeReaderOpens)() = nullptr;
void (*BeforeReaderScan)() = nullptr;
void (*AfterReaderScan)(const std::string& path, std::int64_t lineNumber) = nullptr;

namespace {

// Room for the files behind a long one: while a reader spends milliseconds
// on a file of many MiB, the others go on with the files after it. With 16
// per reader they ran dry behind it and a core stood idle: /usr/share took
// 10 % longer. The paths and folder handles in flight stay a few hundred.
constexpr int kPlacesPerReader = 128;
// An idle reader is woken for a batch of files, and a worker waiting for
// room when as many places are free: one wake-up per file cost more than
// the readers' idle moments.
constexpr std::uint64_t kFilesPerWake = 64;
// A reader opens and first reads this many files together where the system
// takes them in a batch: with 32 the calls into the kernel per file fall from
// four to a tenth, and more gained nothing measurable on /usr/share.
constexpr std::size_t kFilesPerBatch = 32;
// A reader's deepest call, a read beneath the scan of a block, took under
// 8 KiB (measured with a stack filled beforehand); the rest is margin, and a
// sanitizer's larger frames.
constexpr std::size_t kReaderStackBytes = 256 * 1024;

// Each file in flight holds one handle, its folder's or its own, and each
// reader one more while it opens the next: readers and files in flight are
// as many as the `room` for handles beside the walk's allows.
int ReadersForTheHandles(int readers, std::size_t room) {
  return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(readers), room / 2));
}

std::size_t PlacesForTheHandles(int readers, std::size_t room) {
  const auto count = static_cast<std::size_t>(readers);
  return std::min(count * kPlacesPerReader, room - count);
}

// A reader's batch holds its files open, as many again until they are closed,
// and the batch itself one handle: batches are as large as the handles left
// beside the places allow, or single files.
std::size_t FilesPerBatch(int readers, std::size_t places, std::size_t room) {
  if (readers == 0) {
    return 1;
  }
  const std::size_t taken = places + static_cast<std::size_t>(readers);
  const std::size_t perReader =
      room > taken ? (room - taken) / static_cast<std::size_t>(readers) : 0;
  return std::clamp<std::size_t>(perReader > 0 ? (perReader - 1) / 2 : 0, 1, kFilesPerBatch);
}

std::atomic<int> runningReaders{0};

// Whether the scan that gave `lineNumber` saw the whole file: a stop may have
// cut it short, and the flag stays set once set.
bool SearchedWhole(std::int64_t lineNumber) {
  return lineNumber > 0 || !IsStopRequested();
}

}  // namespace

std::size_t ReaderPool::MostHandles(int readers) {
  return static_cast<std::size_t>(readers) * (kPlacesPerReader + 1 + 2 * kFilesPerBatch + 1);
}

int RunningReaders() {
  return runningReaders.load();
}

ReaderPool::ReaderPool(const std::vector<ContentTerm>& terms, int readers, bool asTheDiskNeeds,
                       Answer answer)
    : answer_(std::move(answer)),
      terms_(terms),
      handleRoom_(HandlesBesideTheWalk()),
      places_(PlacesForTheHandles(ReadersForTheHandles(readers, handleRoom_), handleRoom_)),
      readerCount_(ReadersForTheHandles(readers, handleRoom_)),
      filesPerWake_(std::clamp<std::uint64_t>(places_.size() / 2, 1, kFilesPerWake)),
      filesPerBatch_(FilesPerBatch(readerCount_, places_.size(), handleRoom_)),
      processors_(UsableProcessors()),
      // Readers beside the worker on a single processor only take turns with
      // it: it reads what is in memory itself, as fast as one thread can, and
      // leaves to readers only the files that must wait for the disk.
      workerFirst_(readerCount_ > 0 && processors_ == 1 &&
                   ReadOnlyFile::CanReadOnlyWhatIsCached()) {
  if (readerCount_ == 0) {
    return;  // too few handles: the worker scans alone
  }
  // Folders held for the files in flight, the files the readers have open
  // and the walk's own listings.
  MakeRoomForOpenFiles(static_cast<int>(places_.size() + static_cast<std::size_t>(readerCount_) *
                                                             (2 * filesPerBatch_ + 2)) +
                       64);
  if (workerFirst_) {
    return;
  }
  if (asTheDiskNeeds && processors_ > 0 && processors_ < readerCount_ &&
      ReadOnlyFile::CanReadOnlyWhatIsCached()) {
    readersTryCacheFirst_ = true;
    StartReaders(processors_);
  } else {
    StartReaders(readerCount_);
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
      Thread reader(kReaderStackBytes, [this, scanner] { ReadFiles(*scanner); });
      if (!reader.Started()) {
        return;
      }
      readers_.push_back(std::move(reader));
    }
  } catch (const std::bad_alloc&) {
  }
}

ReaderPool::~ReaderPool() {
  try {
    WaitForAll();
  } catch (const std::bad_alloc&) {
    // The answers still in flight cannot be passed on: the run says that it
    // is incomplete, and the readers, stopped by that, only drain the line.
    NoteShortage(Shortage::Memory);
  }
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workArrived_.notify_all();
  readers_.clear();  // each waits for its thread's end
}

void ReaderPool::Scan(const FolderListing& listing, const std::string& folder,
                      std::string_view name) {
  if (workerFirst_ && ScanCachedOnTheWorker(listing, folder, name)) {
    return;
  }
  Place& place = FreePlace();
  // The reader opens the file, so the walk pays only for listing it; without
  // a handle left to hold its folder by, the file is opened here.
  if (!HoldCurrentEntry(listing, place.entry) && !OpenOnTheWorker(place.file, listing)) {
    return;
  }
  HandOver(place, folder, name, std::nullopt);
}

ReaderPool::Place& ReaderPool::FreePlace() {
  if (handedOver_ - passedOn_ == places_.size()) {
    PassOnFinished();
  }
  if (handedOver_ - passedOn_ == places_.size()) {
    WaitUntilScanned(filesPerWake_);
    PassOnFinished();
  }
  // The place is free: its last answer was passed on, no reader holds it,
  // and its entry was let go by whoever opened the file.
  return PlaceOf(handedOver_);
}

void ReaderPool::HandOver(Place& place, const std::string& folder, std::string_view name,
                          std::optional<std::int64_t> answer) {
  place.retryOnTheWorker = false;
  place.lostItsHold = false;
  place.path.assign(folder);
  AppendToPath(place.path, name);
  place.scanned = answer.has_value();
  place.lineNumber = answer.value_or(0);
  place.searchedWhole = !answer || SearchedWhole(*answer);
  bool wake = false;
  bool startTheRest = false;
  {
    std::lock_guard lock(mutex_);
    ++handedOver_;
    wake = !answer && idleReaders_ > 0 && handedOver_ - taken_ >= filesPerWake_;
    startTheRest = TakeWishForMoreReaders();
  }
  if (startTheRest) {
    StartReaders(readerCount_);
  }
  // One more reader for each batch that waits: as many readers are awake as
  // the walk keeps busy.
  if (wake) {
    workArrived_.notify_one();
  }
}

bool ReaderPool::ScanCachedOnTheWorker(const FolderListing& listing, const std::string& folder,
                                       std::string_view name) {
  if (straightToReaders_ > 0) {
    --straightToReaders_;
    return false;
  }
  ReadOnlyFile file;
  if (!file.OpenEntry(listing)) {
    // Short of handles, the usual hand-over waits for the files in flight.
    return !file.RanOutOfHandles();
  }
  file.ReadOnlyWhatIsCached();
  std::int64_t lineNumber = WorkerScanner().FirstMatchingLine(file);
  ++filesTriedOnTheWorker_;
  if (file.WouldWait()) {
    // A lone file that must wait for the disk is read here; readers start
    // once files keep missing.
    if (workerMisses_.NoteCloseToLast(filesTriedOnTheWorker_)) {
      StartReaders(readerCount_);
    }
    if (!file.Rewind() && !file.OpenEntry(listing)) {
      return true;  // gone since the first open
    }
    if (!readers_.empty()) {
      // The files after it are likely on the disk too: readers wait for them
      // together while the worker walks on, and it tries again after a batch.
      straightToReaders_ = filesPerWake_;
      Place& place = FreePlace();
      place.file = std::move(file);
      HandOver(place, folder, name, std::nullopt);
      return true;
    }
    lineNumber = WorkerScanner().FirstMatchingLine(file);
  }
  PassOnFinished();
  if (passedOn_ == handedOver_) {
    PassOn(JoinPath(folder, name), lineNumber, SearchedWhole(lineNumber));
  } else {
    // Its answer waits behind those of the files in flight.
    HandOver(FreePlace(), folder, name, lineNumber);
  }
  return true;
}

void ReaderPool::PassOnFinished() {
  for (;;) {
    CallDueFollowUps();
    if (passedOn_ == handedOver_) {
      return;
    }
    Place& head = PlaceOf(passedOn_);
    {
      std::lock_guard lock(mutex_);
      if (!head.scanned) {
        return;
      }
    }
    if (head.retryOnTheWorker) {
      head.lineNumber = ScanAgainOnTheWorker(head);
      head.searchedWhole = SearchedWhole(head.lineNumber);
    }
    ++passedOn_;
    PassOn(head.path, head.lineNumber, head.searchedWhole);
  }
}

void ReaderPool::PassOn(const std::string& path, std::int64_t lineNumber, bool searchedWhole) {
  // After a stop or short of resources, the rows end at the first file that
  // was not searched whole, or whose row memory could not hold, as with one
  // thread: readers ahead of it may have found rows after it, and a list with
  // a gap tells the user that the files in the gap do not match.
  if (!searchedWhole) {
    rowsEnded_ = true;
  }
  if (lineNumber == 0 || rowsEnded_) {
    return;
  }
  try {
    answer_(path, lineNumber);
  } catch (const std::bad_alloc&) {
    rowsEnded_ = true;
    NoteShortage(Shortage::Memory);
  }
}

void ReaderPool::AfterFilesSoFar(std::function<void()> followUp) {
  followUps_.emplace_back(handedOver_, std::move(followUp));
  CallDueFollowUps();
}

void ReaderPool::CallDueFollowUps() {
  while (!followUps_.empty() && followUps_.front().first <= passedOn_) {
    // Taken off before the call, so that it runs once whatever the call does.
    const std::function<void()> followUp = std::move(followUps_.front().second);
    followUps_.pop_front();
    followUp();
  }
}

bool ReaderPool::WaitForAll() {
  const bool any = passedOn_ != handedOver_;
  PassOnFinished();
  while (passedOn_ != handedOver_) {
    // One at a time, so that each row goes on as soon as it is in, also
    // while a long file further on is still being read.
    WaitUntilScanned(1);
    PassOnFinished();
  }
  return any;
}

std::uint64_t ReaderPool::ScannedAtTheHead() const {
  std::uint64_t count = 0;
  while (passedOn_ + count != handedOver_ &&
         places_[(passedOn_ + count) % places_.size()].scanned) {
    ++count;
  }
  return count;
}

void ReaderPool::WaitUntilScanned(std::uint64_t count) {
  std::unique_lock lock(mutex_);
  // Readers asleep for want of a full batch get what there is.
  if (idleReaders_ > 0 && taken_ != handedOver_) {
    workArrived_.notify_all();
  }
  workerAwaits_ = count;
  for (;;) {
    fileScanned_.wait(lock,
                      [this, count] { return ScannedAtTheHead() >= count || moreReadersWanted_; });
    if (!TakeWishForMoreReaders()) {
      break;
    }
    // The files in flight wait for the disk: the rest of the readers help.
    lock.unlock();
    StartReaders(readerCount_);
    lock.lock();
  }
  workerAwaits_ = 0;
}

bool ReaderPool::TakeWishForMoreReaders() {
  if (!moreReadersWanted_) {
    return false;
  }
  moreReadersWanted_ = false;
  readersTryCacheFirst_ = false;
  return true;
}

void ReaderPool::ReadFiles(BlockScanner& scanner) {
  ++runningReaders;
  // On the stack, so that a reader short of memory goes on.
  std::array<std::uint64_t, kFilesPerBatch> toScan{};
  std::array<FileBatch::Job, kFilesPerBatch> jobs{};
  FileBatch batch(filesPerBatch_);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleReaders_;
    workArrived_.wait(lock, [this] { return taken_ < handedOver_ || closing_; });
    --idleReaders_;
    if (taken_ == handedOver_) {
      break;  // closing, and nothing is left
    }
    // The next files in line, but those the worker answered, having found
    // them in memory.
    const std::uint64_t count = std::min<std::uint64_t>(filesPerBatch_, handedOver_ - taken_);
    std::size_t files = 0;
    for (std::uint64_t number = taken_; number != taken_ + count; ++number) {
      if (!PlaceOf(number).scanned) {
        toScan[files++] = number;
      }
    }
    taken_ += count;
    const bool cachedFirst = readersTryCacheFirst_;
    lock.unlock();
    if (BeforeReaderOpens) {
      BeforeReaderOpens();
    }
    // After a stop no file could give a row, so none is opened.
    const bool openTried = files > 1 && batch.Batches() && !IsStopRequested();
    if (openTried) {
      for (std::size_t file = 0; file < files; ++file) {
        Place& place = PlaceOf(toScan[file]);
        jobs[file] = {&place.entry, &place.file};
      }
      batch.OpenAndReadFirst(std::span(jobs.data(), files), kScanBlockSize, cachedFirst);
    }
    for (const std::uint64_t number : std::span(toScan.data(), files)) {
      Place& place = PlaceOf(number);
      if (BeforeReaderScan) {
        BeforeReaderScan();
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
      lock.lock();
      // A second file that missed close to another asks for every reader.
      if (missed && readerMisses_.NoteCloseToLast(number) && readersTryCacheFirst_) {
        moreReadersWanted_ = true;
      }
      place.lineNumber = lineNumber;
      place.searchedWhole = SearchedWhole(lineNumber);
      place.scanned = true;
      if (workerAwaits_ > 0 && (moreReadersWanted_ || ScannedAtTheHead() >= workerAwaits_)) {
        fileScanned_.notify_one();
      }
      lock.unlock();
    }
    lock.lock();
  }
  lock.unlock();
  --runningReaders;
}

std::int64_t ReaderPool::ScanOnAReader(BlockScanner& scanner, FileBatch& batch, Place& place,
                                       bool cachedFirst, bool openTried, bool& missed) {
  // After a stop the file could give no row, so it is not opened. One that
  // finds no handle left is opened again by the worker, once the others in
  // flight have let theirs go.
  if (!place.file.IsOpen() && !IsStopRequested() &&
      (openTried || !place.file.OpenHeld(place.entry))) {
    place.retryOnTheWorker = place.file.RanOutOfHandles();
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

bool ReaderPool::Misses::NoteCloseToLast(std::uint64_t number) {
  // Readers finish out of turn, so the last miss may lie after this one.
  const std::uint64_t apart = number > last ? number - last : last - number;
  last = number;
  return apart <= kFilesPerWake;
}

bool ReaderPool::OpenOnTheWorker(ReadOnlyFile& file, const FolderListing& listing) {
  if (file.OpenEntry(listing) ||
      (file.RanOutOfHandles() && WaitForAll() && file.OpenEntry(listing))) {
    return true;
  }
  // Every handle of the pool is free, and still none is left.
  if (file.RanOutOfHandles()) {
    NoteShortage(Shortage::FileHandles);
  }
  return false;
}

std::int64_t ReaderPool::ScanAgainOnTheWorker(Place& head) {
  WaitUntilScanned(handedOver_ - passedOn_);
  std::int64_t lineNumber = 0;
  // Every other file in flight has let its handle go; what can still hold
  // the last one are the folders of files behind it that wait here too.
  const bool opened = !IsStopRequested() &&
                      (ReopenOnTheWorker(head) || (head.file.RanOutOfHandles() &&
                                                   LetLaterRetriesGo() && ReopenOnTheWorker(head)));
  if (opened) {
    lineNumber = WorkerScanner().FirstMatchingLine(head.file);
    head.file.Close();
  } else if (!IsStopRequested() && (head.file.RanOutOfHandles() || head.lostItsHold)) {
    // No handle of the pool's is left to free, or the path without its
    // folder's hold did not open (it may be longer than the system resolves
    // at once): the file was not searched, and the run must not look whole.
    NoteShortage(Shortage::FileHandles);
  }
  head.entry.LetGo();
  return lineNumber;
}

bool ReaderPool::ReopenOnTheWorker(Place& place) {
  return place.entry.IsHeld() ? place.file.OpenHeld(place.entry) : place.file.Open(place.path);
}

bool ReaderPool::LetLaterRetriesGo() {
  bool any = false;
  for (std::uint64_t number = passedOn_ + 1; number != handedOver_; ++number) {
    Place& place = PlaceOf(number);
    if (place.retryOnTheWorker && place.entry.IsHeld()) {
      place.entry.LetGo();
      place.lostItsHold = true;
      any = true;
    }
  }
  return any;
}

BlockScanner& ReaderPool::WorkerScanner() {
  if (!workerScanner_) {
    workerScanner_.emplace(terms_);
  }
  return *workerScanner_;
}
