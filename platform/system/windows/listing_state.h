#pragma once
// What a FolderListing holds on Windows: the search and the entry it
// delivered last.

#include <windows.h>

#include <string>

#include "platform/system/folder_listing.h"

struct FolderListing::State {
  HANDLE search = INVALID_HANDLE_VALUE;  // none when the folder holds no entry
  bool entryPending = false;             // the open delivered the first entry
  bool hasCurrent = false;
  std::wstring folder;  // in the form of the W calls
  WIN32_FIND_DATAW entry{};
  std::string name;  // the entry's name in UTF-8
};

struct HeldEntry::Hold {
  std::wstring path;  // in the form of the W calls
};

// The current entry's path in the form of the W calls, made from its UTF-16
// name, so that names the code page cannot spell open too; empty for none.
std::wstring CurrentEntryPath(const FolderListing& listing);
