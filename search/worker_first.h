#pragma once
// The worker alone on a single processor. Readers beside it there only take
// turns with it: it reads what is in memory itself, as fast as one thread
// can, and leaves to readers only the files that must wait for the disk, and
// the next few after such a file, which are likely on the disk too.

#include <cstdint>

#include "platform/system/folder_listing.h"
#include "platform/system/read_only_file.h"
#include "search/block_scanner.h"
#include "search/disk_misses.h"

class WorkerFirst {
 public:
  // After a file that must wait for the disk, the next `filesAfterAMiss` go
  // to readers untried.
  explicit WorkerFirst(std::uint64_t filesAfterAMiss) : filesAfterAMiss_(filesAfterAMiss) {}

  enum class Outcome : std::uint8_t {
    ForReaders,  // not tried, or no handle left: handed over as usual
    Gone,        // no longer there to open, or no memory to open it (noted)
    Scanned,     // its answer is in `lineNumber`
    // Open in `file`, read only as far as it was in memory; yes in
    // `readersWanted` when files keep missing.
    WaitsForTheDisk,
  };
  // Tries the current entry of `listing` as far as it is in memory.
  Outcome ScanCached(const FolderListing& listing, BlockScanner& scanner, ReadOnlyFile& file,
                     std::int64_t& lineNumber, bool& readersWanted);
  // A file that must wait for the disk went to readers, open.
  void LeaveTheNextToReaders() { straightToReaders_ = filesAfterAMiss_; }

 private:
  const std::uint64_t filesAfterAMiss_;
  std::uint64_t straightToReaders_ = 0;  // files handed over untried
  std::uint64_t filesTried_ = 0;
  DiskMisses misses_;  // by the count of files tried
};
