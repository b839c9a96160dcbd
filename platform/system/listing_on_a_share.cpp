#include <new>
#include <vector>

#include "platform/system/entry_kinds.h"
#include "platform/system/listing_calls.h"
#include "platform/system/listing_rules.h"
#include "platform/system/listings_ahead.h"

namespace {

// Folders on a share have their subfolders listed ahead, where the process
// may hold enough descriptors for that beside the walk's.
constexpr std::size_t kListingsForAhead = 64;

}  // namespace

bool ListingRules::OnAShare(FolderListing& listing) {
  if (!listing.askedWhereItLies_) {
    listing.askedWhereItLies_ = true;
    listing.onAShare_ = LiesOnAShare(*listing.state_);
  }
  return listing.onAShare_;
}

void ListingRules::TakeWhereItLies(const FolderListing& parent, FolderListing& child) {
  // The identities as they came with the opens: where one is read only on
  // first use, its parent has not been asked either.
  if (parent.askedWhereItLies_ && child.identity_.device == parent.identity_.device) {
    child.askedWhereItLies_ = true;
    child.onAShare_ = parent.onAShare_;
  }
}

void ListingRules::ListSubfoldersAhead(FolderListing& listing) {
  if (!LastReadHeldEntries(*listing.state_) || !OnAShare(listing) ||
      FolderListingBudget() < kListingsForAhead) {
    return;
  }
  try {
    std::vector<const char*> subfolders;
    SubfoldersOfLastRead(*listing.state_, subfolders);
    listing.ahead_ = std::make_unique<ListingsAhead>(*listing.state_, subfolders);
  } catch (const std::bad_alloc&) {
  }
}

void ListingRules::BeforeRead(FolderListing& listing) {
  listing.ahead_.reset();
}

void ListingRules::AfterRead(FolderListing& listing) {
  if (OnAShare(listing)) {
    LearnUnknownKinds(*listing.state_);
    ListSubfoldersAhead(listing);
  }
}

FolderListing ListingRules::OpenEntry(const FolderListing& parent) {
  if (parent.ahead_ && parent.state_ != nullptr) {
    const std::string_view name = EntryName(parent);
    if (!name.empty()) {
      FolderListing made = parent.ahead_->Take(name.data());
      if (made.IsOpen()) {
        TakeWhereItLies(parent, made);
        ListSubfoldersAhead(made);
        return made;
      }
    }
  }
  FolderListing child = OpenCurrentEntry(parent);
  if (parent.IsOpen() && child.IsOpen()) {
    TakeWhereItLies(parent, child);
  }
  return child;
}
