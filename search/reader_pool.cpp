#include "search/reader_pool.h"

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/paths.h"

void (*BeforeReaderScan)() = nullptr;
void (*AfterReaderScan)(const std::string& path, std::int64_t lineNumber) = nullptr;

namespace {

// Enough files ahead that no reader waits for the worker's next open, few
// enough that the descriptors and paths in flight stay a handful.
constexpr int kPlacesPerReader = 4;

std::atomic<int> runningReaders{0};

}  // namespace

int RunningReaders() {
  return runningReaders.load();
}

ReaderPool::ReaderPool(const std::vector<ContentTerm>& terms, int readers, Answer answer)
    : answer_(std::move(answer)), places_(static_cast<std::size_t>(readers) * kPlacesPerReader) {
  readers_.reserve(static_cast<std::size_t>(readers));
  try {
    for (int reader = 0; reader < readers; ++reader) {
      readers_.emplace_back(
          [this, scanner = BlockScanner(terms)]() mutable { ReadFiles(scanner); });
    }
  } catch (const std::system_error&) {
    // The system gave fewer threads than asked for: the ones there are do the
    // work, and without any the worker scans each file itself.
  }
  if (readers_.empty()) {
    ownScanner_.emplace(terms);
  }
}

ReaderPool::~ReaderPool() {
  WaitForAll();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workArrived_.notify_all();
  for (std::thread& reader : readers_) {
    reader.join();
  }
}

void ReaderPool::Scan(ReadOnlyFile file, const std::string& folder, std::string_view name) {
  if (ownScanner_) {
    const std::int64_t lineNumber = ownScanner_->FirstMatchingLine(file);
    if (lineNumber > 0) {
      answer_(JoinPath(folder, name), lineNumber);
    }
    return;
  }
  while (handedOver_ - passedOn_ == places_.size()) {
    PassOnFinished();
    if (handedOver_ - passedOn_ < places_.size()) {
      break;
    }
    std::unique_lock lock(mutex_);
    workerWaits_ = true;
    fileScanned_.wait(lock, [this] { return PlaceOf(passedOn_).scanned; });
    workerWaits_ = false;
  }
  // The place is free: its last answer was passed on and no reader holds it.
  Place& place = PlaceOf(handedOver_);
  place.file = std::move(file);
  place.path.assign(folder);
  AppendToPath(place.path, name);
  place.scanned = false;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++handedOver_;
    wake = idleReaders_ > 0;
  }
  if (wake) {
    workArrived_.notify_one();
  }
}

ReaderPool::Place* ReaderPool::FinishedHead() {
  if (passedOn_ == handedOver_) {
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  Place& head = PlaceOf(passedOn_);
  return head.scanned ? &head : nullptr;
}

void ReaderPool::PassOnFinished() {
  while (Place* head = FinishedHead()) {
    ++passedOn_;
    if (head->lineNumber > 0) {
      answer_(head->path, head->lineNumber);
    }
  }
}

bool ReaderPool::WaitForAll() {
  const bool any = passedOn_ != handedOver_;
  while (passedOn_ != handedOver_) {
    PassOnFinished();
    if (passedOn_ == handedOver_) {
      break;
    }
    std::unique_lock lock(mutex_);
    workerWaits_ = true;
    fileScanned_.wait(lock, [this] { return PlaceOf(passedOn_).scanned; });
    workerWaits_ = false;
  }
  return any;
}

void ReaderPool::ReadFiles(BlockScanner& scanner) {
  ++runningReaders;
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleReaders_;
    workArrived_.wait(lock, [this] { return taken_ < handedOver_ || closing_; });
    --idleReaders_;
    if (taken_ == handedOver_) {
      break;  // closing, and nothing is left
    }
    Place& place = PlaceOf(taken_++);
    lock.unlock();
    if (BeforeReaderScan) {
      BeforeReaderScan();
    }
    // A stop set meanwhile makes this read nothing.
    const std::int64_t lineNumber = scanner.FirstMatchingLine(place.file);
    place.file.Close();
    if (AfterReaderScan) {
      AfterReaderScan(place.path, lineNumber);
    }
    lock.lock();
    place.lineNumber = lineNumber;
    place.scanned = true;
    if (workerWaits_) {
      fileScanned_.notify_one();
    }
  }
  lock.unlock();
  --runningReaders;
}
