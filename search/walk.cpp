#include "search/walk.h"

#include <unordered_set>
#include <vector>

#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "search/stop_request.h"

namespace {

bool IsDotEntry(std::string_view name) {
  return name == "." || name == "..";
}

// The walk keeps its levels in a list and the current folder's path in one
// buffer, cut back on the way up, rather than on the thread's stack with a
// path per level: a tree of any depth then costs memory in proportion to its
// depth, and no stack overflows.
class TreeWalk {
 public:
  TreeWalk(const std::string& root, const WalkPass& pass)
      : pass_(pass), path_(root), budget_(FolderListingBudget()) {}

  void Run() {
    FolderListing root = OpenListing(path_);
    if (!root.IsOpen()) {
      EndFolder();
      return;
    }
    Enter(std::move(root), 0);
    while (!levels_.empty()) {
      FolderListing& listing = levels_.back().listing;
      if (!NextEntry(listing)) {
        Leave();
        WindDownOnStop();
        continue;
      }
      const std::string_view name = EntryName(listing);
      if (IsDotEntry(name)) {
        continue;
      }
      const EntryKindOf kind = EntryKind(listing);
      if (kind == EntryKindOf::File) {
        pass_.perFile(path_, name, listing);
      } else if (kind == EntryKindOf::Folder && !Descend(name)) {
        WindDownOnStop();
      }
    }
  }

 private:
  struct Level {
    FolderListing listing;  // released when it is not among the deepest open ones
    std::size_t nameStart;  // the folder's name in the path buffer, to reopen it
    std::size_t pathLength;
  };

  void EndFolder() {
    if (pass_.folderEnd) {
      pass_.folderEnd(path_);
    }
  }

  void Enter(FolderListing listing, std::size_t nameStart) {
    levels_.push_back({std::move(listing), nameStart, path_.size()});
    while (levels_.size() - firstOpen_ > budget_ && ReleaseShallowest()) {
    }
  }

  // Yes when the folder of the current entry became the current level; else
  // its walk is over already.
  bool Descend(std::string_view name) {
    const std::size_t parentLength = path_.size();
    AppendToPath(path_, name);
    FolderListing& listing = levels_.back().listing;
    FolderListing child = OpenEntryListing(listing);
    while (!child.IsOpen() && child.RanOutOfHandles() &&
           (ReleaseShallowest() || (pass_.freeHandles && pass_.freeHandles()))) {
      child = OpenEntryListing(listing);
    }
    if (!child.IsOpen()) {
      EndFolder();
      path_.resize(parentLength);
      return false;
    }
    // A link back to a folder further up would be walked again and again
    // until the path limit, repeating the same files hundreds of times.
    const bool isLoop = EntryMayLeadBack(listing) && IsOnBranch(child);
    if (isLoop || CrossesIntoKernelFileSystem(listing, child)) {
      path_.resize(parentLength);
      return false;  // not entered at all
    }
    Enter(std::move(child), path_.size() - name.size());
    return true;
  }

  void Leave() {
    Level& level = levels_.back();
    if (identified_ == levels_.size()) {
      branch_.erase(level.listing.Identity());
      --identified_;
    }
    if (levels_.size() > 1 && firstOpen_ == levels_.size() - 1) {
      ResumeParent();
    }
    CloseListing(level.listing);
    EndFolder();
    levels_.pop_back();
    if (!levels_.empty()) {
      path_.resize(levels_.back().pathLength);
    }
  }

  // After a subfolder's walk: on a stop, every level ends in turn.
  void WindDownOnStop() {
    while (!levels_.empty() && IsStopRequested()) {
      Leave();
    }
  }

  // Whether `folder` is one of the levels. Their identities join the set only
  // when first asked for, since on Windows each costs a further open.
  bool IsOnBranch(const FolderListing& folder) {
    for (; identified_ < levels_.size(); ++identified_) {
      branch_.insert(levels_[identified_].listing.Identity());
    }
    return branch_.contains(folder.Identity());
  }

  bool ReleaseShallowest() {
    if (firstOpen_ + 1 >= levels_.size()) {
      return false;  // the current folder's listing is needed
    }
    ReleaseListing(levels_[firstOpen_].listing);
    ++firstOpen_;
    return true;
  }

  std::string NameOf(std::size_t level) const {
    const Level& at = levels_[level];
    return path_.substr(at.nameStart, at.pathLength - at.nameStart);
  }

  // The parent of the current level was released: reopen it by "..", which
  // leads back unless the current folder was reached through a link, else by
  // its names from the root down. When neither is the same folder any more,
  // its listing ends there.
  void ResumeParent() {
    const std::size_t parent = levels_.size() - 2;
    if (!ResumeListing(levels_[parent].listing, OpenNamedListing(levels_.back().listing, ".."))) {
      FolderListing reopened = OpenListing(path_.substr(0, levels_[0].pathLength));
      for (std::size_t level = 1; level <= parent && reopened.IsOpen(); ++level) {
        if (reopened.Identity() != levels_[level - 1].listing.Identity()) {
          break;
        }
        reopened = OpenNamedListing(reopened, NameOf(level));
      }
      ResumeListing(levels_[parent].listing, std::move(reopened));
    }
    firstOpen_ = parent;
  }

  const WalkPass& pass_;
  std::string path_;  // the current folder's path
  std::vector<Level> levels_;
  // The identities of the first `identified_` levels: the folders on the way
  // from the root down.
  std::unordered_set<FolderId> branch_;
  std::size_t identified_ = 0;
  const std::size_t budget_;
  std::size_t firstOpen_ = 0;  // the levels from here on are open
};

}  // namespace

void WalkFolder(const std::string& folder, const WalkPass& pass) {
  TreeWalk(folder, pass).Run();
}
