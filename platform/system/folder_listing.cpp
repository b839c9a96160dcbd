/*
 * Holds what every platform's FolderListing does alike: moving, closing, and the release and
 * resume that let the walk drop an open handle and go on with the same listing later. Close drops
 * the listings ahead before the state they list relative to. Release reads the identity first, so
 * Resume can check that the reopened folder is the same one before going on past the saved place.
 * The free functions only forward to ListingRules, the friend that reaches the fields.
 */
#include "platform/system/folder_listing.h"

#include <utility>

#include "platform/system/listing_calls.h"
#include "platform/system/listing_rules.h"
#include "platform/system/listings_ahead.h"

FolderListing::FolderListing(FolderListing&& other) noexcept = default;

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  // Self-move is skipped: closing first would destroy the state about to be taken.
  if (this != &other) {
    // The listings ahead go before the handle they list relative to.
    ListingRules::Close(*this);
    state_ = std::move(other.state_);
    error_ = other.error_;
    identity_ = other.identity_;
    place_ = other.place_;
    released_ = other.released_;
    onAShare_ = other.onAShare_;
    askedWhereItLies_ = other.askedWhereItLies_;
    ahead_ = std::move(other.ahead_);
  }
  return *this;
}

FolderListing::~FolderListing() {
  ListingRules::Close(*this);
}

FolderListing FolderListing::Opened(OwnedState state, FolderId identity) {
  FolderListing listing;
  listing.state_ = std::move(state);
  listing.identity_ = identity;
  return listing;
}

FolderListing FolderListing::Failed(int error) {
  FolderListing listing;
  listing.error_ = error;
  return listing;
}

FolderId FolderListing::Identity() const {
  // A zero identity means not read yet. Only an open listing can be asked, so a failed or closed
  // one returns the zero identity. The answer is cached in the mutable field.
  if (identity_ == FolderId() && state_ != nullptr) {
    identity_ = IdentityOfOpen(*state_);
  }
  return identity_;
}

void ListingRules::Close(FolderListing& listing) {
  listing.ahead_.reset();
  listing.onAShare_ = false;
  listing.askedWhereItLies_ = false;
  listing.state_.reset();
}

void ListingRules::Release(FolderListing& listing) {
  listing.Identity();  // read while the folder is known, to check the resumed one
  Close(listing);
  listing.released_ = true;
}

bool ListingRules::Resume(FolderListing& released, FolderListing reopened) {
  // A listing that was not released, a reopen that failed, or another folder at the same path is
  // refused, and `released` stays released. A refused `reopened` closes when it is destroyed.
  if (!released.released_ || !reopened.IsOpen() || reopened.Identity() != released.Identity()) {
    return false;
  }
  if (!GoOnAfter(reopened, released.place_)) {
    return false;
  }
  released.state_ = std::move(reopened.state_);
  released.place_ = reopened.place_;
  // An earlier error is kept unless the reopen brings a new one.
  if (reopened.error_ != 0) {
    released.error_ = reopened.error_;
  }
  released.released_ = false;
  return true;
}

void CloseListing(FolderListing& listing) {
  ListingRules::Close(listing);
}

void ReleaseListing(FolderListing& listing) {
  ListingRules::Release(listing);
}

bool ResumeListing(FolderListing& released, FolderListing reopened) {
  return ListingRules::Resume(released, std::move(reopened));
}

FolderListing OpenEntryListing(const FolderListing& parent) {
  return ListingRules::OpenEntry(parent);
}
