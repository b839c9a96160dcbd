#include "platform/system/file_handles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/system/folder_listing.h"

namespace {

// The standard streams, and what a window toolkit and the C library open.
constexpr rlim_t kHandlesForTheRest = 32;

}  // namespace

void MakeRoomForOpenFiles(int count) {
  rlimit limit{};
  if (count <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return;
  }
  const rlim_t highest = std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur) - 1;
  const int probe = ::open("/", O_PATH | O_CLOEXEC);
  if (probe < 0) {
    return;
  }
  // A copy at the highest number grows the table; F_DUPFD takes the lowest
  // free number from there on, so no open file is touched.
  if (const int far = ::fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest)); far >= 0) {
    ::close(far);
  }
  ::close(probe);
}

std::size_t HandlesBesideTheWalk() {
  // Raises the soft limit to the hard one first.
  const std::size_t listings = FolderListingBudget();
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  if (limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  const rlim_t taken = 2 * static_cast<rlim_t>(listings) + kHandlesForTheRest;
  return limit.rlim_cur > taken ? static_cast<std::size_t>(limit.rlim_cur - taken) : 0;
}
