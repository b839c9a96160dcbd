#pragma once
// The subfolders of a folder on a share, listed ahead of the walk. There each
// open and read of a folder is a round trip, and the walk, which goes into one
// folder after the other, waited for every one in turn (320 folders, a third
// of a search at 5 ms a call). While the walk is busy with the entries before
// a subfolder, a few helper threads open it and make its first read; the walk
// takes the listing when its turn comes, and visits the folders in the same
// order as before.

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/system/folder_listing.h"
#include "platform/system/thread.h"

class ListingsAhead {
 public:
  // Starts on `subfolders`, the names of the subfolders of the last read of
  // `folder`, in order; both outlive this.
  ListingsAhead(const FolderListing::State& folder, const std::vector<const char*>& subfolders);
  // Waits for the helpers; the listings not taken are closed.
  ~ListingsAhead();
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // The listing of the subfolder `name`, one of those names, made ahead:
  // open and its first read done. Not open where none was made (the walk
  // then opens it itself, which also tells why an open fails). The
  // subfolders before it that the walk passed over are let go.
  FolderListing Take(const char* name);

 private:
  struct Ahead {
    const char* name = nullptr;
    FolderListing listing;  // the helper's until it is joined
    std::optional<Thread> helper;
  };

  // Starts helpers while fewer than a few listings are on their way or wait.
  void StartMore();
  // Waits for the helper of `ahead` and lets go of what it made.
  void LetGo(Ahead& ahead);

  const FolderListing::State& folder_;
  std::vector<Ahead> aheads_;  // the subfolders, in the order listed
  std::size_t started_ = 0;    // helpers started for the first ones
  std::size_t passed_ = 0;     // the first ones taken or let go
};
