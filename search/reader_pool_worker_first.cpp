// The worker alone on a single processor: the walk scans what is in memory
// itself and leaves to readers what must wait for the disk.

#include <utility>

#include "platform/system/paths.h"
#include "search/reader_pool.h"

bool ReaderPool::ScanCachedOnTheWalk(const FolderListing& listing, const std::string& folder,
                                     std::string_view name) {
  if (hooks_.beforeFileScan) {
    hooks_.beforeFileScan(JoinPath(folder, name));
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
