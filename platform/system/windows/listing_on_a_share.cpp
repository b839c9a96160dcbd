#include <vector>

#include "platform/system/listing_calls.h"
#include "platform/system/windows/listing_state.h"

// A Windows listing hands over one entry at a time and tells every kind, so
// there is no read of many entries to list ahead of or to ask kinds for, and
// no folder counts as lying on a share.

bool LiesOnAShare(const FolderListing::State&) {
  return false;
}

bool LastReadHeldEntries(const FolderListing::State&) {
  return false;
}

void LearnUnknownKinds(FolderListing::State&) {}

void SubfoldersOfLastRead(const FolderListing::State&, std::vector<const char*>&) {}

FolderListing OpenAndReadOnce(const FolderListing::State&, const char*) {
  return FolderListing::Failed(ERROR_PATH_NOT_FOUND);
}
