/*
 * Drops one trailing separator from a folder path, keeping the root "/" whole.
 */
#include "platform/system/paths.h"

std::string WithoutTrailingSeparator(std::string_view folder) {
  // Only one is removed, so a doubled separator leaves one behind.
  if (!folder.empty() && folder.back() == kPathSeparator && folder != "/") {
    folder.remove_suffix(1);
  }
  return std::string(folder);
}
