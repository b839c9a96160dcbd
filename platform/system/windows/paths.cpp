#include "platform/system/paths.h"

std::string WithoutTrailingSeparator(std::string_view folder) {
  // "C:\" becomes "C:", whose entries are "C:\name"; "\" becomes the empty
  // text, the current folder.
  if (!folder.empty() && folder.back() == kPathSeparator) {
    folder.remove_suffix(1);
  }
  return std::string(folder);
}
