#pragma once
// The files in flight between the worker, which hands them over in walk
// order, and the readers, which scan them in any order. Each file has a place
// in a ring, numbered in the order it was handed over, and the worker takes
// the answers back from the head of the line, so rows come in walk order
// whichever reader finishes first. After a stop or short of resources the
// rows end at the first file that was not searched whole, as with one thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/read_only_file.h"

struct FileInFlight {
  HeldEntry entry;
  ReadOnlyFile file;  // opened by the worker only when the entry could not be held
  std::string path;
  std::int64_t lineNumber = 0;
  bool scanned = false;           // guarded by the hand-back's lock
  bool searchedWhole = true;      // no stop cut its scan short
  bool retryOnTheWorker = false;  // no handle was left for the reader's open
  bool lostItsHold = false;       // let go for another file's open: reopened by its path

  // Keeps the answer of a scan that has just ended.
  void TakeAnswer(std::int64_t answer);
  // Opens the file on the worker: by its hold, or by its path once the hold
  // was let go.
  bool Reopen();
};

class InOrderHandBack {
 public:
  // Takes each file with a match: its path and its first matching line.
  using Answer = std::function<void(const std::string& path, std::int64_t lineNumber)>;

  InOrderHandBack(std::size_t places, std::uint64_t filesPerWake, Answer answer);
  InOrderHandBack(const InOrderHandBack&) = delete;
  InOrderHandBack& operator=(const InOrderHandBack&) = delete;

  // The worker's side. A reader may call the worker: its wait then ends, and
  // its next hand-over or wait answers yes.

  bool IsFull() const { return handedOver_ - passedOn_ == places_.size(); }
  bool AllPassedOn() const { return passedOn_ == handedOver_; }
  std::uint64_t InFlight() const { return handedOver_ - passedOn_; }
  // The place of the next file, free unless IsFull: its last answer was
  // passed on, no reader holds it, and its entry was let go by whoever opened
  // the file.
  FileInFlight& NextPlace() { return PlaceOf(handedOver_); }
  // Gives NextPlace, filled with the file's hold or its open file, to
  // readers: the file whose path is `folder` joined with `name`. With
  // `answer`, the worker's own, it only keeps the file's turn. Yes when a
  // reader called the worker.
  bool HandOver(const std::string& folder, std::string_view name,
                std::optional<std::int64_t> answer);
  // After the follow-ups that are due: the head of the line once it is
  // scanned; none while it is not, or when no file is in flight.
  FileInFlight* ScannedHead();
  // Passes on the answer of the head and moves on to the next file.
  void PassOnHead();
  // Passes on the answer for a file that was never handed over, in its turn:
  // no file is in flight.
  void PassOn(const std::string& path, std::int64_t lineNumber);
  // Calls `followUp` on the worker once the answers of every file handed over
  // so far are passed on, before any later one: at once when none is in
  // flight.
  void AfterFilesSoFar(std::function<void()> followUp);
  // Waits until the first `count` files in flight are scanned or a reader
  // calls the worker; yes for the call. Each Wake meanwhile has the worker
  // call `onWake` before it waits on.
  bool WaitUntilScanned(std::uint64_t count, const std::function<void()>& onWake = {});
  // From any thread: has the worker call its `onWake` in its wait, or at the
  // start of its next one.
  void Wake();
  // The files behind the head that wait for the worker too let go of their
  // folders. Yes when any did.
  bool LetLaterRetriesGo();

  // The readers' side.

  // Waits for files and takes the next ones in line, as many as `numbers`
  // holds or fewer: into `numbers` and `count` those the worker did not
  // answer itself, having found them in memory. No once the hand-back closes
  // with none left.
  bool Take(std::span<std::uint64_t> numbers, std::size_t& count);
  // Readers alone use the place of a file they took, until they hand it back.
  FileInFlight& PlaceOf(std::uint64_t number) { return places_[number % places_.size()]; }
  // Hands back file `number` with its scan's answer; `callTheWorker` calls
  // the worker.
  void HandBack(std::uint64_t number, std::int64_t lineNumber, bool callTheWorker);
  // Readers waiting for files end their wait.
  void Close();

 private:
  // With the lock held: how many files from the head of the line on are
  // scanned without a gap.
  std::uint64_t ScannedAtTheHead() const;
  // Passes on the answer for the file at `path`; `searchedWhole` when no stop
  // cut its scan short. A row that memory cannot hold ends the rows there.
  void PassOn(const std::string& path, std::int64_t lineNumber, bool searchedWhole);
  // Calls the follow-ups whose files are all passed on.
  void CallDueFollowUps();

  Answer answer_;
  std::vector<FileInFlight> places_;
  const std::uint64_t filesPerWake_;
  std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable fileScanned_;
  // Files are numbered in the order they were handed over.
  std::uint64_t handedOver_ = 0;  // guarded
  std::uint64_t taken_ = 0;       // guarded: the next file for a reader
  std::uint64_t passedOn_ = 0;    // the worker's own
  bool rowsEnded_ = false;        // the worker's own: no row is passed on any more
  // The worker's own: each with the count of files to pass on before it.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> followUps_;
  int idleReaders_ = 0;             // guarded
  std::uint64_t workerAwaits_ = 0;  // guarded: files scanned at the head it waits for
  bool workerCalled_ = false;       // guarded
  bool woken_ = false;              // guarded
  bool closing_ = false;            // guarded
};
