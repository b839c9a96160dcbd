#include "platform/system/processors.h"

#include <sched.h>

int UsableProcessors() {
  // The affinity, not the machine's count: `taskset` or a container may
  // leave fewer.
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (::sched_getaffinity(0, sizeof usable, &usable) != 0) {
    return 0;
  }
  return CPU_COUNT(&usable);
}
