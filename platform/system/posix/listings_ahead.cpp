#include "platform/system/posix/listings_ahead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <utility>

#include "platform/system/posix/entry_kinds.h"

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

// On a helper: the folder `name` of `folder` opened and read once, or nothing
// when it does not open (the walk tries again and learns why).
void ListAhead(int folder, const char* name, std::unique_ptr<PosixListing>& made,
               FolderId& identity) {
  const int fd = ::openat(folder, name, kFolderOpenFlags);
  if (fd < 0) {
    return;
  }
  struct stat info;
  std::unique_ptr<PosixListing> listing(new (std::nothrow) PosixListing);
  if (!listing || ::fstat(fd, &info) != 0) {
    ::close(fd);
    return;
  }
  listing->fd = fd;
  identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  // A failed read leaves the records empty: the walk reads again.
  const ssize_t bytes = ::getdents64(fd, listing->records, sizeof listing->records);
  if (bytes > 0) {
    listing->filled = static_cast<std::size_t>(bytes);
    LearnUnknownKinds(fd, listing->records, listing->filled);
  }
  made = std::move(listing);
}

}  // namespace

ListingsAhead::ListingsAhead(int folder, char* records, std::size_t filled) : folder_(folder) {
  try {
    for (std::size_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(records + at);
      at += entry->d_reclen;
      // Only folders the listing names as such: a link may lead anywhere, and
      // the walk looks at it first.
      if (entry->d_ino != 0 && entry->d_type == DT_DIR && !IsDotEntry(entry->d_name)) {
        aheads_.emplace_back().entry = entry;
      }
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
    ahead.helper.emplace(kHelperStackBytes, [this, &ahead] {
      ListAhead(folder_, ahead.entry->d_name, ahead.listing, ahead.identity);
    });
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
  if (ahead.listing) {
    ::close(ahead.listing->fd);
    ahead.listing.reset();
  }
  --aheadOfThisWalk;
}

std::unique_ptr<PosixListing> ListingsAhead::Take(const dirent64* entry, FolderId& identity) {
  std::size_t at = passed_;
  while (at < aheads_.size() && aheads_[at].entry != entry) {
    ++at;
  }
  if (at == aheads_.size()) {
    return nullptr;  // not a folder this read named as one
  }
  for (; passed_ < at; ++passed_) {
    if (passed_ < started_) {
      LetGo(aheads_[passed_]);
    }
  }
  std::unique_ptr<PosixListing> listing;
  if (at < started_) {
    Ahead& ahead = aheads_[at];
    ahead.helper.reset();  // waits for it
    listing = std::move(ahead.listing);
    identity = ahead.identity;
    --aheadOfThisWalk;
  }
  passed_ = at + 1;
  started_ = std::max(started_, passed_);
  StartMore();
  return listing;
}
