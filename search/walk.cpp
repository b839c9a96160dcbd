#include "search/walk.h"

#include <algorithm>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "search/stop_request.h"

namespace {

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

// The folders on the way from the walk's start down to the current one. A link
// back to one of them would otherwise be walked again and again until the path
// limit, repeating the same files hundreds of times.
using Branch = std::vector<const FolderListing*>;

bool IsOnBranch(const Branch& branch, const FolderListing& folder) {
  const FolderId identity = folder.Identity();
  return std::any_of(branch.begin(), branch.end(), [&](const FolderListing* ancestor) {
    return ancestor->Identity() == identity;
  });
}

void WalkBranch(const std::string& folder, FolderListing listing, bool mayLeadBack,
                const WalkPass& pass, Branch& branch) {
  if (listing.IsOpen()) {
    if (mayLeadBack && IsOnBranch(branch, listing)) {
      return;  // a loop: not entered at all
    }
    branch.push_back(&listing);
    while (NextEntry(listing)) {
      const std::string_view name = EntryName(listing);
      if (IsDotEntry(name)) {
        continue;
      }
      const EntryKindOf kind = EntryKind(listing);
      if (kind == EntryKindOf::File) {
        pass.perFile(folder, name, listing);
      } else if (kind == EntryKindOf::Folder) {
        WalkBranch(JoinPath(folder, name), OpenEntryListing(listing), EntryMayLeadBack(listing),
                   pass, branch);
        if (IsStopRequested()) {
          break;
        }
      }
    }
    branch.pop_back();
    CloseListing(listing);
  }
  if (pass.folderEnd) {
    pass.folderEnd(folder);
  }
}

}  // namespace

void WalkFolder(const std::string& folder, const WalkPass& pass) {
  Branch branch;
  WalkBranch(folder, OpenListing(folder), false, pass, branch);
}
