#pragma once
// Readers beside the search worker. The worker walks and hands over each file
// to scan with a hold on its folder; a pool of reader threads opens, reads and
// scans them; the worker takes their answers back in the order it handed the
// files over, so rows come in walk order whichever reader finishes first. At
// most a few files per reader are in flight, so a tree of any size costs the
// same memory and descriptors.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_batch.h"
#include "platform/folder_listing.h"
#include "platform/read_only_file.h"
#include "platform/thread.h"
#include "search/block_scanner.h"

class ReaderPool {
 public:
  // Takes each file with a match: its path and its first matching line.
  using Answer = std::function<void(const std::string& path, std::int64_t lineNumber)>;

  // With `asTheDiskNeeds` it starts a reader per processor, and the rest of
  // `readers` only once files keep having to wait for the disk: on a warm
  // cache more threads than processors only take turns. Where the process may
  // hold few handles, fewer readers and files in flight are used, or none.
  ReaderPool(const std::vector<ContentTerm>& terms, int readers, bool asTheDiskNeeds,
             Answer answer);
  // Waits for every file handed over, as Finish does.
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // No when the system gave no thread at all. On a single processor the
  // readers start only once a file must wait for the disk.
  bool HasReaders() const { return workerFirst_ || !readers_.empty(); }
  // The most files that a pool of `readers` holds open at once.
  static std::size_t MostHandles(int readers);

  // Hands over the current entry of `listing`, a file whose path is `folder`
  // joined with `name`. While every place is taken it waits, passing on the
  // answers that come in.
  void Scan(const FolderListing& listing, const std::string& folder, std::string_view name);
  // Passes on the answers at the head of the line that are in, not waiting.
  void PassOnFinished();
  // Calls `followUp` on the worker once the answers of every file handed over
  // so far are passed on, before any later one: at once when none is in
  // flight.
  void AfterFilesSoFar(std::function<void()> followUp);
  // Waits until every file handed over is scanned and passes on the answers:
  // afterwards no file of the pool is open. Yes when it had any to wait for.
  bool WaitForAll();

 private:
  // Files that had to wait for the disk. Now and then a page of a warm tree
  // is read from the disk again; files that keep missing mean a cold one,
  // where more reads in flight pay.
  struct Misses {
    std::uint64_t last = UINT64_MAX / 2;  // at first, as if long ago
    // Notes that file `number` missed; yes when the last miss was close by.
    bool NoteCloseToLast(std::uint64_t number);
  };

  struct Place {
    HeldEntry entry;
    ReadOnlyFile file;  // opened by the worker only when the entry could not be held
    std::string path;
    std::int64_t lineNumber = 0;
    bool scanned = false;
    bool searchedWhole = true;      // no stop cut its scan short
    bool retryOnTheWorker = false;  // no handle was left for the reader's open
    bool lostItsHold = false;       // let go for another file's open: reopened by its path
  };

  // Starts readers until there are `count`, as far as the system gives
  // threads and memory.
  void StartReaders(int count);
  void ReadFiles(BlockScanner& scanner);
  // Scans the file of `place` on a reader, opening it unless `openTried` (a
  // batch did); yes in `missed` when it first tried only what is in memory
  // and had to wait for the disk. The file goes to `batch` to be closed.
  std::int64_t ScanOnAReader(BlockScanner& scanner, FileBatch& batch, Place& place,
                             bool cachedFirst, bool openTried, bool& missed);
  // With the lock held: yes once when a reader asked for every reader, and
  // from then on readers read as usual.
  bool TakeWishForMoreReaders();
  // The next place, once free; while none is, passes on answers as they come.
  Place& FreePlace();
  // Gives `place`, filled with the file's hold or its open file, to readers;
  // with `answer`, the worker's own, it only keeps the file's turn.
  void HandOver(Place& place, const std::string& folder, std::string_view name,
                std::optional<std::int64_t> answer);
  // Scans the current entry on the worker as far as it is in memory; its
  // answer goes on at once when no file is in flight, else in its turn. A
  // file that must wait for the disk goes to a reader, open, and so do the
  // next few. No when the entry is left to the usual hand-over.
  bool ScanCachedOnTheWorker(const FolderListing& listing, const std::string& folder,
                             std::string_view name);
  // Opens the listing's current entry here; when no handle is left, once more
  // after every file in flight has let its handles go.
  bool OpenOnTheWorker(ReadOnlyFile& file, const FolderListing& listing);
  // The answer for the head of the line, whose reader found no handle left.
  std::int64_t ScanAgainOnTheWorker(Place& head);
  // Opens the file of `place` on the worker: by its hold, or by its path once
  // the hold was let go.
  static bool ReopenOnTheWorker(Place& place);
  // The files behind the head that wait for the worker too let go of their
  // folders. Yes when any did.
  bool LetLaterRetriesGo();
  BlockScanner& WorkerScanner();
  Place& PlaceOf(std::uint64_t number) { return places_[number % places_.size()]; }
  // With the lock held: how many files from the head of the line on are
  // scanned without a gap.
  std::uint64_t ScannedAtTheHead() const;
  // Waits until the first `count` files in flight are scanned.
  void WaitUntilScanned(std::uint64_t count);

  // Passes on the answer for the file at `path`; `searchedWhole` when no stop
  // cut its scan short. A row that memory cannot hold ends the rows there.
  void PassOn(const std::string& path, std::int64_t lineNumber, bool searchedWhole);
  // Calls the follow-ups whose files are all passed on.
  void CallDueFollowUps();

  Answer answer_;
  std::vector<ContentTerm> terms_;
  // Handles the process may open beside the walk's, asked once.
  const std::size_t handleRoom_;
  std::vector<Place> places_;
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
  bool closing_ = false;            // guarded
  const int readerCount_;
  const std::uint64_t filesPerWake_;
  const std::size_t filesPerBatch_;
  const int processors_;
  const bool workerFirst_;
  int readersAsked_ = 0;
  // Guarded: readers first read only what is in memory, to tell the worker
  // when files must wait for the disk and more readers would pay.
  bool readersTryCacheFirst_ = false;
  bool moreReadersWanted_ = false;       // guarded
  Misses readerMisses_;                  // guarded, by the files' numbers
  std::uint64_t straightToReaders_ = 0;  // files the worker hands over untried
  std::uint64_t filesTriedOnTheWorker_ = 0;
  Misses workerMisses_;  // by the count of files tried on the worker
  std::vector<Thread> readers_;
  std::optional<BlockScanner> workerScanner_;  // made when the worker first scans
};

// Reader threads alive now, in any pool: none once a run has ended.
int RunningReaders();

// Test seams, called on a reader thread before it opens the files it took
// (one, or a batch), and around each file's scan; the path and the answer
// (0: no match) come after it.
extern void (*BeforeReaderOpens)();
extern void (*BeforeReaderScan)();
extern void (*AfterReaderScan)(const std::string& path, std::int64_t lineNumber);
