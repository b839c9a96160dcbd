#include <sys/resource.h>

#include <algorithm>

#include "platform/system/folder_listing.h"

namespace {

// Each open listing holds a descriptor and a buffer of 32 KiB; resuming one
// through ".." costs a few calls, so a small number is enough.
constexpr std::size_t kMostOpenListings = 64;
// The rest of the descriptors stay free for the files being read and for
// whatever else the process opens.
constexpr rlim_t kDescriptorsPerListing = 4;

}  // namespace

std::size_t FolderListingBudget() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 1;
  }
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  return static_cast<std::size_t>(
      std::clamp<rlim_t>(limit.rlim_cur / kDescriptorsPerListing, 1, kMostOpenListings));
}
