#include "search/worker_first.h"

#include "search/this_run.h"

WorkerFirst::Outcome WorkerFirst::ScanCached(const FolderListing& listing, BlockScanner& scanner,
                                             ReadOnlyFile& file, std::int64_t& lineNumber,
                                             bool& readersWanted) {
  if (straightToReaders_ > 0) {
    --straightToReaders_;
    return Outcome::ForReaders;
  }
  if (!file.OpenEntry(listing)) {
    // Short of handles, the usual hand-over waits for the files in flight;
    // short of memory, the file is there but cannot be searched.
    if (file.RanOutOfMemory()) {
      NoteShortage(Shortage::Memory);
    }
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
