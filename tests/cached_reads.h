#pragma once
// Whether this system really reads a file only as far as it is in memory.
// Some refuse the request (an emulator of another processor does), and then
// every such read says that it would wait, even for a file just written.

#include <string>

#include "platform/system/read_only_file.h"

// `fileInMemory`: a file just written, so that its bytes are in memory.
inline bool ReadsOnlyWhatIsCached(const std::string& fileInMemory) {
  if (!ReadOnlyFile::CanReadOnlyWhatIsCached()) {
    return false;
  }
  ReadOnlyFile file;
  if (!file.Open(fileInMemory)) {
    return false;
  }
  file.ReadOnlyWhatIsCached();
  char byte = 0;
  return file.Read(&byte, 1) == 1 && !file.WouldWait();
}
