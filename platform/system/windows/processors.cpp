/*
 * Counts the processors this process may run on as the set bits of its affinity mask, or 0 when
 * the mask cannot be read.
 */
#include "platform/system/processors.h"

#include <windows.h>

#include <bitset>

int UsableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    return 0;
  }
  return static_cast<int>(std::bitset<sizeof process * 8>(process).count());
}
