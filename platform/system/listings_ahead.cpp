#include "platform/system/listings_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/system/listing_calls.h"

namespace {

// Listings on their way or waiting for the walk, per folder and per walk:
// each holds a descriptor and 32 KiB, and the walk's own listings and the
// readers' files come first. Per walk, as the count beside the search walks
// the same tree at the same time: with one budget for both, the walk that
// came first held it all and the other listed one folder after the other.
constexpr std::size_t kAheadPerFolder = 8;
constexpr int kAheadPerWalk = 16;
constexpr std::size_t kHelperStackBytes = 64 * 1024;

// A walk takes, makes and lets go of its listings ahead on its own thread.
thread_local int aheadOfThisWalk = 0;

}  // namespace

ListingsAhead::ListingsAhead(const FolderListing::State& folder,
                             const std::vector<const char*>& subfolders)
    : folder_(folder) {
  try {
    aheads_.resize(subfolders.size());
    for (std::size_t at = 0; at < subfolders.size(); ++at) {
      aheads_[at].name = subfolders[at];
    }
  } catch (const std::bad_alloc&) {
    aheads_.clear();  // the walk lists each itself
  }
  StartMore();
}

ListingsAhead::~ListingsAhead() {
  for (std::size_t at = passed_; at < started_; ++at) {
    LetGo(aheads_[at]);
  }
}

void ListingsAhead::StartMore() {
  while (started_ < aheads_.size() && started_ - passed_ < kAheadPerFolder) {
    if (aheadOfThisWalk >= kAheadPerWalk) {
      return;
    }
    ++aheadOfThisWalk;
    Ahead& ahead = aheads_[started_];
    // A subfolder that does not open is left to the walk, which tries again
    // and learns why.
    ahead.helper.emplace(kHelperStackBytes,
                         [this, &ahead] { ahead.listing = OpenAndReadOnce(folder_, ahead.name); });
    if (!ahead.helper->Started()) {
      ahead.helper.reset();
      --aheadOfThisWalk;
      return;
    }
    ++started_;
  }
}

void ListingsAhead::LetGo(Ahead& ahead) {
  ahead.helper.reset();  // waits for it
  CloseListing(ahead.listing);
  --aheadOfThisWalk;
}

FolderListing ListingsAhead::Take(const char* name) {
  std::size_t at = passed_;
  while (at < aheads_.size() && aheads_[at].name != name) {
    ++at;
  }
  if (at == aheads_.size()) {
    return {};  // not a folder this read named as one
  }
  for (; passed_ < at; ++passed_) {
    if (passed_ < started_) {
      LetGo(aheads_[passed_]);
    }
  }
  FolderListing listing;
  if (at < started_) {
    Ahead& ahead = aheads_[at];
    ahead.helper.reset();  // waits for it
    listing = std::move(ahead.listing);
    --aheadOfThisWalk;
  }
  passed_ = at + 1;
  started_ = std::max(started_, passed_);
  StartMore();
  return listing;
}
