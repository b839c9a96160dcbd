#pragma once
// The ways a system may refuse a ring after it has been set up, for the tests
// that must see every batch end as plain reads with the same rows.

#include <cerrno>

#include "platform/system/file_batch.h"

struct RingRefusal {
  const char* meaning;
  FileBatch::Refusal refusal;
  int error;
};

// EINTR and EBUSY ask for the call again: answered for good, they must end
// the batches as any other refusal does, not be asked again for ever.
inline constexpr RingRefusal kRingRefusals[] = {
    {"submissions refused", FileBatch::Refusal::Submissions, EPERM},
    {"waits refused", FileBatch::Refusal::Waits, EPERM},
    {"open unknown", FileBatch::Refusal::Opens, 0},
    {"every call interrupted", FileBatch::Refusal::Calls, EINTR},
    {"every call busy", FileBatch::Refusal::Calls, EBUSY},
    {"waits interrupted", FileBatch::Refusal::Waits, EINTR},
    {"waits busy", FileBatch::Refusal::Waits, EBUSY},
};

// For a batch made outside a run, which nothing stops.
inline bool NeverStopped() {
  return false;
}
