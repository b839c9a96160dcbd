#include "platform/system/standard_streams.h"

#include <io.h>

#include <cstdio>

void HoldStandardStreams() {
  // Nothing to hold: files and folders are opened with the W functions,
  // whose handles never take the place of a missing standard handle, and
  // the C runtime's numbers 0, 1 and 2 are never handed to them.
}

void CloseOutputStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  _close(1);
  _close(2);
}
