#pragma once
// Readers beside the search worker. The walk, on a thread of its own, hands
// over each file to scan with a hold on its folder; a pool of reader threads
// opens, reads and scans them; the worker takes their answers back in the
// order the walk handed the files over (in_order_hand_back.h) and passes them
// on, also while a listing, an open or a read holds the walk. At most a few files per reader are in
// flight, so a tree of any size costs the same memory and descriptors
// (reader_budget.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/file_batch.h"
#include "platform/system/folder_listing.h"
#include "platform/system/thread.h"
#include "search/block_scanner.h"
#include "search/disk_misses.h"
#include "search/in_order_hand_back.h"
#include "search/reader_budget.h"
#include "search/run_hooks.h"
#include "search/worker_first.h"

class ReaderPool {
 public:
  // Takes each file with a match: its path and its first matching line.
  using Answer = InOrderHandBack::Answer;

  // With `asTheDiskNeeds` it starts a reader per processor, and the rest of
  // `readers` only once files keep having to wait for the disk: on a warm
  // cache more threads than processors only take turns. Where the process may
  // hold few handles, fewer readers and files in flight are used, or none.
  // `hooks` outlive the pool.
  ReaderPool(const std::vector<ContentTerm>& terms, int readers, bool asTheDiskNeeds,
             const RunHooks& hooks, Answer answer);
  // Waits for every file handed over, as WaitForAll does.
  ~ReaderPool();
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // No when the system gave no thread at all. On a single processor the
  // readers start only once a file must wait for the disk.
  bool HasReaders() const { return workerFirst_.has_value() || !readers_.empty(); }
  // The most files that a pool of `readers` holds open at once.
  static std::size_t MostHandles(int readers) { return MostHandlesOfReaders(readers); }

  // The walk's side, on the thread that walks.

  // Hands over the current entry of `listing`, a file whose path is `folder`
  // joined with `name`. While every place is taken it waits for the worker
  // to pass answers on.
  void Scan(const FolderListing& listing, const std::string& folder, std::string_view name);
  // Has the worker call `followUp` once the answers of every file handed
  // over so far are passed on, before any later one.
  void AfterFilesSoFar(std::function<void()> followUp) {
    handBack_.AfterFilesSoFar(std::move(followUp));
  }
  // Waits until every file handed over is scanned and its answer passed on:
  // afterwards no file of the pool is open. Yes when it had any to wait for.
  bool WaitForAll();
  // No file comes any more.
  void EndOfTheWalk() { handBack_.EndOfTheWalk(); }

  // The worker's side.

  // Passes the answers on in walk order as they come, with the follow-ups in
  // their turn, until the walk has ended and every answer has gone on.
  void PassOnUntilTheWalkEnds();
  // Each time Wake is called, from any thread, the worker waiting for
  // readers passes on the answers that are in, then calls `onWake`.
  void WhenWoken(std::function<void()> onWake) { onWake_ = std::move(onWake); }
  void Wake() { handBack_.Wake(); }

 private:
  // Starts readers until there are `count`, as far as the system gives
  // threads and memory. On the walk's thread while it runs, then the worker's.
  void StartReaders(int count);
  // Every reader runs, reading as usual.
  void StartEveryReader();
  // Passes on the answers at the head of the line that are in, not waiting.
  void PassOnFinished();
  void ReadFiles(BlockScanner& scanner);
  // Scans the file of `place` on a reader, opening it unless `openTried` (a
  // batch did); yes in `missed` when it first tried only what is in memory
  // and had to wait for the disk. The file goes to `batch` to be closed.
  static std::int64_t ScanOnAReader(BlockScanner& scanner, FileBatch& batch, FileInFlight& place,
                                    bool cachedFirst, bool openTried, bool& missed);
  // The next place, once free.
  FileInFlight& FreePlace();
  // Gives the next place to readers (see InOrderHandBack::HandOver).
  void HandOver(const std::string& folder, std::string_view name,
                std::optional<std::int64_t> answer);
  // Scans the current entry on the walk's thread as far as it is in memory;
  // its answer goes on in its turn. A file that must wait for the disk goes
  // to a reader, open, and so do the next few. No when the entry is left to
  // the usual hand-over.
  bool ScanCachedOnTheWalk(const FolderListing& listing, const std::string& folder,
                           std::string_view name);
  // Opens the listing's current entry on the walk's thread; when no handle
  // is left, once more after every file in flight has let its handles go.
  bool OpenOnTheWalk(ReadOnlyFile& file, const FolderListing& listing);
  // The answer for the head of the line, whose reader found no handle left;
  // on the worker.
  std::int64_t ScanAgainOnTheWorker(FileInFlight& head);
  // Each thread's own: the walk's and the worker's.
  static BlockScanner& ScannerOf(std::optional<BlockScanner>& scanner,
                                 const std::vector<ContentTerm>& terms);
  // Waits until the first `count` files in flight are scanned (at most
  // `mostOnceTheWalkHasEnded` of them once the walk has ended), passing on
  // the answers that are in at each wake; with none in flight, for news.
  void WaitUntilScanned(std::uint64_t count, std::uint64_t mostOnceTheWalkHasEnded = UINT64_MAX);

  std::vector<ContentTerm> terms_;
  const RunHooks& hooks_;
  const ReaderBudget budget_;
  InOrderHandBack handBack_;
  CacheFirstReaders cacheFirst_;
  int readersAsked_ = 0;
  // Made where readers would only take turns with the walk.
  std::optional<WorkerFirst> workerFirst_;
  std::optional<BlockScanner> walkScanner_;    // made when the walk first scans
  std::optional<BlockScanner> workerScanner_;  // made when the worker first scans
  std::vector<Thread> readers_;                // the walk's while it runs, then the worker's
  std::function<void()> onWake_;
  bool passingOn_ = false;  // the worker is in PassOnFinished
};

// Reader threads alive now, in any pool: none once a run has ended.
int RunningReaders();
