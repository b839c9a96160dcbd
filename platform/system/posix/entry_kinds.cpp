#include "platform/system/posix/entry_kinds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/system/posix/posix_listing.h"
#include "platform/system/thread.h"

namespace {

// Calls in flight beside the walk. A share answers many at once, and a stat
// needs only a small stack.
constexpr int kAskingThreads = 16;
constexpr std::size_t kAskingStackBytes = 64 * 1024;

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

}  // namespace

void LearnUnknownKinds(int folder, char* records, std::size_t filled) {
  std::vector<dirent64*> unknown;
  try {
    for (std::size_t at = 0; at < filled;) {
      auto* entry = reinterpret_cast<dirent64*>(records + at);
      at += entry->d_reclen;
      if (entry->d_ino != 0 && entry->d_type == DT_UNKNOWN && !IsDotEntry(entry->d_name)) {
        unknown.push_back(entry);
      }
    }
  } catch (const std::bad_alloc&) {
    return;  // the walk asks each itself
  }
  if (unknown.size() < 2) {
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto askInTurn = [&] {
    for (std::size_t at = next++; at < unknown.size(); at = next++) {
      LearnKind(folder, *unknown[at]);
    }
  };
  {
    // Threads the system does not give leave their share to the others and
    // to this one.
    std::vector<Thread> asking;
    try {
      const auto wanted = std::min<std::size_t>(kAskingThreads, unknown.size());
      asking.reserve(wanted);
      while (asking.size() < wanted) {
        Thread thread(kAskingStackBytes, askInTurn);
        if (!thread.Started()) {
          break;
        }
        asking.push_back(std::move(thread));
      }
    } catch (const std::bad_alloc&) {
    }
    askInTurn();
  }  // each thread is waited for
}
