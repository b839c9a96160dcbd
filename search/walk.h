#pragma once
// The depth-first walk of a folder tree in listing order. Each file entry goes
// to the pass's per-file step; each folder the walk enters, also one whose
// listing fails, ends with the pass's folder-end step, children before parents.

#include <functional>
#include <string>
#include <string_view>

#include "platform/system/folder_listing.h"
#include "search/run_hooks.h"

struct WalkPass {
  // `listing` stands at the file's entry, so the file can be opened where it
  // lies instead of by its whole path.
  std::function<void(const std::string& folder, std::string_view name,
                     const FolderListing& listing)>
      perFile;
  std::function<void(const std::string& folder)> folderEnd;  // may be empty
  // When a folder cannot be opened for want of handles and the walk has none
  // of its own left to give back: frees handles that the pass holds; yes when
  // it had any. May be empty.
  std::function<bool()> freeHandles;
};

// The stop flag is looked at before each entry: on a stop the levels end one
// by one, each with its folder-end step, and no further entry is handed on.
// A folder that cannot be listed for want of handles or memory, or an entry
// whose kind cannot be told for want of memory, notes the shortage, which ends
// the run as incomplete.
// `hooks.beforeFolderListed` is called before each folder below the root is
// listed.
void WalkFolder(const std::string& folder, const WalkPass& pass, const RunHooks& hooks = {});
