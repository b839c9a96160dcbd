#include "search/worker_first.h"

WorkerFirst::Outcome WorkerFirst::ScanCached(const FolderListing& listing, BlockScanner& scanner,
                                             ReadOnlyFile& file, std::int64_t& lineNumber,
                                             bool& readersWanted) {
  if (straightToReaders_ > 0) {
    --straightToReaders_;
    return Outcome::ForReaders;
  }
  if (!file.OpenEntry(listing)) {
    // Short of handles, the usual hand-over waits for the files in flight.
    return file.RanOutOfHandles() ? Outcome::ForReaders : Outcome::Gone;
  }
  file.ReadOnlyWhatIsCached();
  lineNumber = scanner.FirstMatchingLine(file);
  ++filesTried_;
  if (!file.WouldWait()) {
    return Outcome::Scanned;
  }
  readersWanted = misses_.NoteCloseToLast(filesTried_);
  return Outcome::WaitsForTheDisk;
}
