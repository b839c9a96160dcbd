#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <new>
#include <type_traits>
#include <vector>

#include "platform/system/entry_kinds.h"
#include "platform/system/listing_calls.h"
#include "platform/system/posix/listing_state.h"
#include "platform/system/posix/network_file_systems.h"

namespace {

// Writes the kind of `entry` into its record where a stat of it tells one
// that the walk knows; else leaves it to the walk.
void LearnKind(int folder, dirent64& entry) {
  struct stat info;
  if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (S_ISREG(info.st_mode)) {
    entry.d_type = DT_REG;
  } else if (S_ISDIR(info.st_mode)) {
    entry.d_type = DT_DIR;
  } else if (S_ISLNK(info.st_mode)) {
    entry.d_type = DT_LNK;
  }
}

// Calls `visit` with each live record of the last read of `state` but "."
// and "..".
template <typename State, typename Visit>
void ForEachRecord(State& state, Visit&& visit) {
  using Record = std::conditional_t<std::is_const_v<State>, const dirent64, dirent64>;
  for (std::size_t at = 0; at < state.filled;) {
    auto* entry = reinterpret_cast<Record*>(state.records + at);
    at += entry->d_reclen;
    if (entry->d_ino != 0 && !IsDotEntry(entry->d_name)) {
      visit(*entry);
    }
  }
}

}  // namespace

bool LiesOnAShare(const FolderListing::State& state) {
  return LiesOnAShare(state.fd);
}

bool LastReadHeldEntries(const FolderListing::State& state) {
  return state.filled > 0;
}

void LearnUnknownKinds(FolderListing::State& state) {
  std::vector<dirent64*> unknown;
  try {
    ForEachRecord(state, [&unknown](dirent64& entry) {
      if (entry.d_type == DT_UNKNOWN) {
        unknown.push_back(&entry);
      }
    });
  } catch (const std::bad_alloc&) {
    return;  // the walk asks each itself
  }
  const int folder = state.fd;
  AskKindsAtOnce(unknown.size(),
                 [&unknown, folder](std::size_t at) { LearnKind(folder, *unknown[at]); });
}

void SubfoldersOfLastRead(const FolderListing::State& state, std::vector<const char*>& names) {
  // Only folders the listing names as such: a link may lead anywhere, and
  // the walk looks at it first.
  ForEachRecord(state, [&names](const dirent64& entry) {
    if (entry.d_type == DT_DIR) {
      names.push_back(entry.d_name);
    }
  });
}

FolderListing OpenAndReadOnce(const FolderListing::State& folder, const char* name) {
  FolderListing listing = ListingOfOpenFolder(::openat(folder.fd, name, kFolderOpenFlags));
  if (FolderListing::State* state = listing.OpenState()) {
    // A failed read leaves the records empty: the walk reads again.
    int error = 0;
    if (ReadRecords(*state, error)) {
      LearnUnknownKinds(*state);
    }
  }
  return listing;
}
