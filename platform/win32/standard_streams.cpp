#include "platform/standard_streams.h"

void HoldStandardStreams() {
  // Nothing to hold: files and folders are opened with the W functions,
  // whose handles never take the place of a missing standard handle, and
  // the C runtime's numbers 0, 1 and 2 are never handed to them.
}
