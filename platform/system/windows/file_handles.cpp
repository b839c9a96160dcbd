#include "platform/system/file_handles.h"

#include <cstdint>

void MakeRoomForOpenFiles(int) {
  // Only where a growing table stalls its threads, as on Linux, does it pay.
}

std::size_t HandlesBesideTheWalk() {
  return SIZE_MAX;  // no small limit on a process's handles
}
