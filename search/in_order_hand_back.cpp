#include "search/in_order_hand_back.h"

#include <algorithm>
#include <new>

#include "platform/system/paths.h"
#include "search/this_run.h"

namespace {

// Whether the scan that gave `lineNumber` saw the whole file: a stop may have
// cut it short, and the flag stays set once set.
bool SearchedWhole(std::int64_t lineNumber) {
  return lineNumber > 0 || !IsStopRequested();
}

}  // namespace

void FileInFlight::TakeAnswer(std::int64_t answer) {
  lineNumber = answer;
  searchedWhole = SearchedWhole(answer);
}

bool FileInFlight::Reopen() {
  return entry.IsHeld() ? file.OpenHeld(entry) : file.Open(path);
}

InOrderHandBack::InOrderHandBack(std::size_t places, std::uint64_t filesPerWake, Answer answer)
    : answer_(std::move(answer)), places_(places), filesPerWake_(filesPerWake) {}

template <typename Ready>
bool InOrderHandBack::WalkWaits(std::unique_lock<std::mutex>& lock, const Ready& ready) {
  walkWaits_ = true;
  placeFreed_.wait(lock, [&] { return ready() || walkCalled_; });
  walkWaits_ = false;
  return !std::exchange(walkCalled_, false);
}

bool InOrderHandBack::WaitForRoom() {
  std::unique_lock lock(mutex_);
  if (handedOver_ - passedOn_ < places_.size()) {
    return true;
  }
  return WalkWaits(lock, [this] { return RoomForTheWalk(); });
}

bool InOrderHandBack::RoomForTheWalk() const {
  return places_.size() - (handedOver_ - passedOn_) >=
         std::min<std::uint64_t>(filesPerWake_, places_.size());
}

bool InOrderHandBack::WaitUntilAllPassedOn(bool& any) {
  std::unique_lock lock(mutex_);
  any = any || passedOn_ != handedOver_;
  return WalkWaits(lock, [this] { return passedOn_ == handedOver_; });
}

bool InOrderHandBack::HandOver(const std::string& folder, std::string_view name,
                               std::optional<std::int64_t> answer) {
  FileInFlight& place = NextPlace();
  place.retryOnTheWorker = false;
  place.lostItsHold = false;
  place.path.assign(folder);
  AppendToPath(place.path, name);
  place.scanned = answer.has_value();
  place.lineNumber = answer.value_or(0);
  place.searchedWhole = !answer || SearchedWhole(*answer);
  bool wakeReader = false;
  bool wakeWorker = false;
  bool called = false;
  {
    std::lock_guard lock(mutex_);
    ++handedOver_;
    wakeReader = !answer && idleReaders_ > 0 && handedOver_ - taken_ >= filesPerWake_;
    // A worker with nothing in flight waits for the first file.
    wakeWorker = workerWaits_ && workerAwaits_ == 0;
    called = std::exchange(walkCalled_, false);
  }
  // One more reader for each batch that waits: as many readers are awake as
  // the walk keeps busy.
  if (wakeReader) {
    workArrived_.notify_one();
  }
  if (wakeWorker) {
    fileScanned_.notify_one();
  }
  return called;
}

void InOrderHandBack::AfterFilesSoFar(std::function<void()> followUp) {
  std::lock_guard lock(mutex_);
  followUps_.emplace_back(handedOver_, std::move(followUp));
  if (workerWaits_ && workerAwaits_ == 0 && FollowUpDue()) {
    fileScanned_.notify_one();
  }
}

void InOrderHandBack::EndOfTheWalk() {
  std::lock_guard lock(mutex_);
  walkEnded_ = true;
  // A worker waiting for a batch waits on for each file from now on.
  if (workerWaits_) {
    fileScanned_.notify_one();
  }
}

FileInFlight* InOrderHandBack::ScannedHead() {
  for (;;) {
    std::function<void()> followUp;
    {
      std::lock_guard lock(mutex_);
      // The files passed on since the last look go back to the walk now, in
      // one step with the look at the head: a lock per file less.
      if (passedOn_ != passedOnHere_) {
        passedOn_ = passedOnHere_;
        if (walkWaits_ && (RoomForTheWalk() || passedOn_ == handedOver_)) {
          placeFreed_.notify_one();
        }
      }
      if (!FollowUpDue()) {
        FileInFlight& head = PlaceOf(passedOn_);
        return passedOn_ != handedOver_ && head.scanned ? &head : nullptr;
      }
      // Taken off before the call, so that it runs once whatever the call does.
      followUp = std::move(followUps_.front().second);
      followUps_.pop_front();
    }
    followUp();
  }
}

void InOrderHandBack::PassOnHead() {
  const FileInFlight& head = PlaceOf(passedOnHere_);
  PassOn(head.path, head.lineNumber, head.searchedWhole);
  // The walk may fill the place again once the next look at the head tells it.
  ++passedOnHere_;
}

void InOrderHandBack::PassOn(const std::string& path, std::int64_t lineNumber, bool searchedWhole) {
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

bool InOrderHandBack::AllDone() {
  std::lock_guard lock(mutex_);
  return walkEnded_ && passedOn_ == handedOver_ && followUps_.empty();
}

bool InOrderHandBack::WalkHasEnded() {
  std::lock_guard lock(mutex_);
  return walkEnded_;
}

std::uint64_t InOrderHandBack::InFlight() {
  std::lock_guard lock(mutex_);
  return handedOver_ - passedOn_;
}

bool InOrderHandBack::FollowUpDue() const {
  return !followUps_.empty() && followUps_.front().first <= passedOn_;
}

std::uint64_t InOrderHandBack::ScannedAtTheHead() const {
  std::uint64_t count = 0;
  while (passedOn_ + count != handedOver_ &&
         places_[(passedOn_ + count) % places_.size()].scanned) {
    ++count;
  }
  return count;
}

bool InOrderHandBack::WaitUntilScanned(std::uint64_t count, const std::function<void()>& onWake,
                                       std::uint64_t mostOnceTheWalkHasEnded) {
  std::unique_lock lock(mutex_);
  // Looked at under the lock: the walk may end between a look before the
  // call and the wait, and a batch that waited for a file the walk met last
  // (a huge one) would hold back the rows before it.
  if (walkEnded_) {
    count = std::min(count, mostOnceTheWalkHasEnded);
  }
  // Readers asleep for want of a full batch get what there is.
  if (idleReaders_ > 0 && taken_ != handedOver_) {
    workArrived_.notify_all();
  }
  // The files waited for are those in flight now: a wake may pass some on
  // meanwhile, and the walk hands more over behind them.
  const std::uint64_t until = std::min(passedOn_ + count, handedOver_);
  const bool noneInFlight = passedOn_ == handedOver_;
  const bool walkEndedBefore = walkEnded_;
  workerWaits_ = true;
  for (;;) {
    workerAwaits_ =
        noneInFlight ? 0 : std::max<std::uint64_t>(until - std::min(until, passedOn_), 1);
    fileScanned_.wait(lock, [this, until, noneInFlight, walkEndedBefore] {
      if (woken_ || (walkEnded_ && (walkCalled_ || !walkEndedBefore))) {
        return true;
      }
      if (noneInFlight) {
        // Once the walk has ended and every answer and follow-up has gone
        // on, no news can come: a wake's pass-on may have taken the last.
        return handedOver_ != passedOn_ || FollowUpDue() || (walkEnded_ && followUps_.empty());
      }
      return passedOn_ + ScannedAtTheHead() >= until;
    });
    if (!std::exchange(woken_, false)) {
      break;
    }
    if (onWake) {
      // The head moves meanwhile, on this thread alone: readers must not
      // look at it for the wait.
      workerWaits_ = false;
      lock.unlock();
      onWake();
      lock.lock();
      workerWaits_ = true;
    }
  }
  workerWaits_ = false;
  workerAwaits_ = 0;
  return walkEnded_ && std::exchange(walkCalled_, false);
}

void InOrderHandBack::Wake() {
  const std::lock_guard lock(mutex_);
  woken_ = true;
  fileScanned_.notify_one();
}

bool InOrderHandBack::LetLaterRetriesGo(std::uint64_t count) {
  bool any = false;
  for (std::uint64_t number = passedOn_ + 1; number < passedOn_ + count; ++number) {
    FileInFlight& place = PlaceOf(number);
    if (place.retryOnTheWorker && place.entry.IsHeld()) {
      place.entry.LetGo();
      place.lostItsHold = true;
      any = true;
    }
  }
  return any;
}

bool InOrderHandBack::Take(std::span<std::uint64_t> numbers, std::size_t& count) {
  std::unique_lock lock(mutex_);
  ++idleReaders_;
  workArrived_.wait(lock, [this] { return taken_ < handedOver_ || closing_; });
  --idleReaders_;
  if (taken_ == handedOver_) {
    return false;  // closing, and nothing is left
  }
  const std::uint64_t next = std::min<std::uint64_t>(numbers.size(), handedOver_ - taken_);
  count = 0;
  for (std::uint64_t number = taken_; number != taken_ + next; ++number) {
    if (!PlaceOf(number).scanned) {
      numbers[count++] = number;
    }
  }
  taken_ += next;
  return true;
}

void InOrderHandBack::HandBack(std::uint64_t number, std::int64_t lineNumber, bool callTheWalk) {
  FileInFlight& place = PlaceOf(number);
  std::lock_guard lock(mutex_);
  place.TakeAnswer(lineNumber);
  place.scanned = true;
  if (callTheWalk) {
    walkCalled_ = true;
    if (walkWaits_) {
      placeFreed_.notify_one();
    }
  }
  // Once the walk has ended, the worker takes its calls.
  if (workerWaits_ &&
      ((callTheWalk && walkEnded_) || (workerAwaits_ > 0 && ScannedAtTheHead() >= workerAwaits_))) {
    fileScanned_.notify_one();
  }
}

void InOrderHandBack::Close() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workArrived_.notify_all();
}
