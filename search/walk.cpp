#include "search/walk.h"

#include <unordered_set>
#include <vector>

#include "platform/system/folder_listing.h"
#include "platform/system/paths.h"
#include "search/this_run.h"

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
  TreeWalk(const std::string& root, const WalkPass& pass, const RunHooks& hooks)
      : pass_(pass), hooks_(hooks), path_(root), budget_(FolderListingBudget()) {}

  void Run() {
    FolderListing root = OpenListing(path_);
    if (!root.IsOpen()) {
      NoteIfShortOfResources(root);
      EndFolder();
      return;
    }
    kernelRoot_ = LiesOnKernelFileSystem(root);
    Enter(std::move(root), 0);
    while (!levels_.empty()) {
      // A stop ends the listing at once, also in a folder of a million
      // entries; every level then ends in turn.
      if (IsStopRequested()) {
        WindDown();
        return;
      }
      FolderListing& listing = levels_.back().listing;
      if (!NextEntry(listing)) {
        NoteIfShortOfResources(listing);
        Leave();
        continue;
      }
      const std::string_view name = EntryName(listing);
      if (IsDotEntry(name)) {
        continue;
      }
      const EntryKind kind = KindOfEntry(listing);
      if (kind == EntryKind::File) {
        pass_.perFile(path_, name, listing);
      } else if (kind == EntryKind::Folder) {
        Descend(name);
      } else if (kind == EntryKind::Untold) {
        NoteShortage(Shortage::Memory);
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

  // Enters the folder of the current entry, unless its walk is over at once.
  void Descend(std::string_view name) {
    FolderListing& listing = levels_.back().listing;
    // Rooted on one of the kernel's file systems, the walk follows no link to
    // a folder: /sys is a graph of links whose paths grow without bound, and
    // every folder there is reached without them too.
    if (kernelRoot_ && EntryIsLink(listing)) {
      return;
    }
    const std::size_t parentLength = path_.size();
    AppendToPath(path_, name);
    if (hooks_.beforeFolderListed) {
      hooks_.beforeFolderListed(path_);
    }
    FolderListing child = OpenEntryListing(listing);
    while (!child.IsOpen() && child.RanOutOfHandles() &&
           (ReleaseShallowest() || (pass_.freeHandles && pass_.freeHandles()))) {
      child = OpenEntryListing(listing);
    }
    if (!child.IsOpen()) {
      NoteIfShortOfResources(child);
      EndFolder();
      path_.resize(parentLength);
      return;
    }
    // A link back to a folder further up would be walked again and again
    // until the path limit, repeating the same files hundreds of times.
    const bool isLoop = EntryMayLeadBack(listing) && IsOnBranch(child);
    if (isLoop || CrossesIntoKernelFileSystem(listing, child)) {
      path_.resize(parentLength);
      return;  // not entered at all
    }
    Enter(std::move(child), path_.size() - name.size());
  }

  // A folder that could not be listed for want of handles or memory is not
  // one that cannot be read: the run ends as incomplete.
  static void NoteIfShortOfResources(const FolderListing& listing) {
    if (listing.RanOutOfHandles()) {
      NoteShortage(Shortage::FileHandles);
    } else if (listing.RanOutOfMemory()) {
      NoteShortage(Shortage::Memory);
    }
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
    EndLevel();
  }

  // Closes the current level and ends its folder; the parent's path is the
  // current one again.
  void EndLevel() {
    CloseListing(levels_.back().listing);
    EndFolder();
    levels_.pop_back();
    if (!levels_.empty()) {
      path_.resize(levels_.back().pathLength);
    }
  }

  // After a stop every level ends at once, with its folder-end step; a
  // released parent is not opened again, as nothing more is listed: in a tree
  // 20,000 levels deep that took a quarter of a second.
  void WindDown() {
    while (!levels_.empty()) {
      EndLevel();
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
  // its listing ends there. One that does not open for want of handles, once
  // the pass has let go of those it holds, is a shortage: the rest of its
  // entries must not be passed over as if it had none.
  void ResumeParent() {
    const std::size_t parent = levels_.size() - 2;
    firstOpen_ = parent;
    FolderListing& current = levels_.back().listing;
    if (ResumeListing(levels_[parent].listing, OpenNamedListing(current, ".."))) {
      return;
    }
    // Done with, the current folder gives its handle back: the way from the
    // root holds two at a time.
    CloseListing(current);
    FolderListing reopened = OpenByNames(parent);
    while (!reopened.IsOpen() && reopened.RanOutOfHandles() && pass_.freeHandles &&
           pass_.freeHandles()) {
      reopened = OpenByNames(parent);
    }
    NoteIfShortOfResources(reopened);
    ResumeListing(levels_[parent].listing, std::move(reopened));
  }

  // The folder of `level` opened afresh by the names from the root down; one
  // that did not open, with the reason, where a folder on the way did not,
  // or another folder where one on the way is no longer the same.
  FolderListing OpenByNames(std::size_t level) const {
    FolderListing reopened = OpenListing(path_.substr(0, levels_[0].pathLength));
    for (std::size_t below = 1; below <= level && reopened.IsOpen(); ++below) {
      if (reopened.Identity() != levels_[below - 1].listing.Identity()) {
        break;
      }
      reopened = OpenNamedListing(reopened, NameOf(below));
    }
    return reopened;
  }

  const WalkPass& pass_;
  const RunHooks& hooks_;
  std::string path_;  // the current folder's path
  std::vector<Level> levels_;
  // The identities of the first `identified_` levels: the folders on the way
  // from the root down.
  std::unordered_set<FolderId> branch_;
  std::size_t identified_ = 0;
  const std::size_t budget_;
  std::size_t firstOpen_ = 0;  // the levels from here on are open
  bool kernelRoot_ = false;
};

}  // namespace

void WalkFolder(const std::string& folder, const WalkPass& pass, const RunHooks& hooks) {
  TreeWalk(folder, pass, hooks).Run();
}
