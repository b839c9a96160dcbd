#pragma once
// The subfolders of a folder on a share, listed ahead of the walk. There each
// open and read of a folder is a round trip, and the walk, which goes into one
// folder after the other, waited for every one in turn (320 folders, a third
// of a search at 5 ms a call). While the walk is busy with the entries before
// a subfolder, a few helper threads open it and make its first read; the walk
// takes the listing when its turn comes, and visits the folders in the same
// order as before.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/system/folder_listing.h"
#include "platform/system/posix/posix_listing.h"
#include "platform/system/thread.h"

class ListingsAhead {
 public:
  // Starts on the subfolders among `records` (the `filled` bytes of the last
  // read of `folder`, an open folder that outlives this), in order.
  ListingsAhead(int folder, char* records, std::size_t filled);
  // Waits for the helpers; the listings not taken are closed.
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // The listing of `entry`, a record of that read, made ahead: open, its
  // first read done, and its identity in `identity`. None where none was made
  // (the walk then opens it itself, which also tells why an open fails).
  // The subfolders before it that the walk passed over are let go.
  std::unique_ptr<PosixListing> Take(const dirent64* entry, FolderId& identity);

 private:
  struct Ahead {
    const dirent64* entry = nullptr;
    std::unique_ptr<PosixListing> listing;  // the helper's until it is joined
    FolderId identity;
    std::optional<Thread> helper;
  };

  // Starts helpers while fewer than a few listings are on their way or wait.
  void StartMore();
  // Waits for the helper of `ahead` and lets go of what it made.
  void LetGo(Ahead& ahead);

  const int folder_;
  std::vector<Ahead> aheads_;  // the subfolders, in the order listed
  std::size_t started_ = 0;    // helpers started for the first ones
  std::size_t passed_ = 0;     // the first ones taken or let go
};
