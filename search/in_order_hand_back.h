#pragma once
// The files in flight between the walk, which hands them over in walk order,
// the readers, which scan them in any order, and the worker, which passes
// their answers on. Each file has a place in a ring, numbered in the order it
// was handed over, and the worker takes the answers back from the head of the
// line, so rows come in walk order whichever reader finishes first. The walk
// has a thread of its own: a listing, an open or a read that holds it holds
// back no answer that is in. After a stop or short of resources the rows end
// at the first file that was not searched whole, as with one thread.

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

#include "platform/system/folder_listing.h"
#include "platform/system/read_only_file.h"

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

  // The walk's side: the thread that walks hands the files over in walk
  // order. A reader may call the walk: its waits then end with no, or its
  // next hand-over answers yes; once the walk has ended, the worker's wait
  // takes the call.

  // Waits until a place is free, while the worker passes answers on; no when
  // a reader called the walk first.
  bool WaitForRoom();
  // The place of the next file, free once WaitForRoom said so: its last
  // answer was passed on, no reader holds it, and its entry was let go by
  // whoever opened the file.
  FileInFlight& NextPlace() { return PlaceOf(handedOver_); }
  // Gives NextPlace, filled with the file's hold or its open file, to
  // readers: the file whose path is `folder` joined with `name`. With
  // `answer`, the walk's own, it only keeps the file's turn. Yes when a
  // reader called the walk.
  bool HandOver(const std::string& folder, std::string_view name,
                std::optional<std::int64_t> answer);
  // Has the worker call `followUp` once the answers of every file handed over
  // so far are passed on, before any later one.
  void AfterFilesSoFar(std::function<void()> followUp);
  // Waits until the worker has passed on the answer of every file handed
  // over; no when a reader called the walk first. `any` tells whether a file
  // was in flight.
  bool WaitUntilAllPassedOn(bool& any);
  // No file comes any more.
  void EndOfTheWalk();

  // The worker's side: it passes the answers on in walk order.

  // After the follow-ups that are due: the head of the line once it is
  // scanned; none while it is not, or when no file is in flight. The worker
  // calls it after each PassOnHead, and before it waits or asks anything
  // else of the line.
  FileInFlight* ScannedHead();
  // Passes on the answer of the head and moves on to the next file.
  void PassOnHead();
  // Yes once the walk has ended and every answer and follow-up has gone on.
  bool AllDone();
  // Yes once the walk has ended.
  bool WalkHasEnded();
  // The files handed over and not yet passed on.
  std::uint64_t InFlight();
  // Waits until the first `count` files in flight are scanned, or at most
  // `mostOnceTheWalkHasEnded` of them where the walk had ended before the
  // wait; with none in flight, until one is handed over or a follow-up is
  // due. The walk's end ends the wait too.
  // Each Wake meanwhile has the worker call `onWake` before it waits on.
  // Once the walk has ended, a reader's call ends the wait too: yes for it.
  bool WaitUntilScanned(std::uint64_t count, const std::function<void()>& onWake = {},
                        std::uint64_t mostOnceTheWalkHasEnded = UINT64_MAX);
  // From any thread: has the worker call its `onWake` in its wait, or at the
  // start of its next one.
  void Wake();
  // The first `count` files behind the head that wait for the worker too let
  // go of their folders. Yes when any did.
  bool LetLaterRetriesGo(std::uint64_t count);

  // The readers' side.

  // Waits for files and takes the next ones in line, as many as `numbers`
  // holds or fewer: into `numbers` and `count` those the walk did not
  // answer itself, having found them in memory. No once the hand-back closes
  // with none left.
  bool Take(std::span<std::uint64_t> numbers, std::size_t& count);
  // Readers alone use the place of a file they took, until they hand it back.
  FileInFlight& PlaceOf(std::uint64_t number) { return places_[number % places_.size()]; }
  // Hands back file `number` with its scan's answer; `callTheWalk` calls the
  // walk.
  void HandBack(std::uint64_t number, std::int64_t lineNumber, bool callTheWalk);
  // Readers waiting for files end their wait.
  void Close();

 private:
  // With the lock held: how many files from the head of the line on are
  // scanned without a gap.
  std::uint64_t ScannedAtTheHead() const;
  // With the lock held: whether a walk that found no place free may go on:
  // as many places are free as a reader is woken for, so that it is not
  // woken for each one.
  bool RoomForTheWalk() const;
  // With the lock held: whether the first follow-up is due.
  bool FollowUpDue() const;
  // Passes on the answer for the file at `path`; `searchedWhole` when no stop
  // cut its scan short. A row that memory cannot hold ends the rows there.
  void PassOn(const std::string& path, std::int64_t lineNumber, bool searchedWhole);
  // The walk waits for `ready`, with the lock held; no when a reader called.
  template <typename Ready>
  bool WalkWaits(std::unique_lock<std::mutex>& lock, const Ready& ready);

  Answer answer_;
  std::vector<FileInFlight> places_;
  const std::uint64_t filesPerWake_;
  std::mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable fileScanned_;
  std::condition_variable placeFreed_;
  // Files are numbered in the order they were handed over. Each count has one
  // writer, which reads it without the lock.
  std::uint64_t handedOver_ = 0;  // guarded, written by the walk
  std::uint64_t taken_ = 0;       // guarded: the next file for a reader
  std::uint64_t passedOn_ = 0;    // guarded, written by the worker
  // The worker's own: passedOn_ and the files passed on since it last told.
  std::uint64_t passedOnHere_ = 0;
  bool rowsEnded_ = false;  // the worker's own: no row is passed on any more
  // Each with the count of files to pass on before it.
  std::deque<std::pair<std::uint64_t, std::function<void()>>> followUps_;  // guarded
  int idleReaders_ = 0;                                                    // guarded
  bool workerWaits_ = false;                                               // guarded
  std::uint64_t workerAwaits_ = 0;  // guarded: files scanned at the head it waits for; 0: any news
  bool walkWaits_ = false;          // guarded
  bool walkCalled_ = false;         // guarded
  bool walkEnded_ = false;          // guarded
  bool woken_ = false;              // guarded
  bool closing_ = false;            // guarded
};
