#pragma once
// What a listing does alike on every platform, written once over the calls
// each platform supplies (listing_calls.h): a release and its resume, and on
// a share the kinds asked at once and the subfolders listed ahead.

#include <cstdint>

#include "platform/system/folder_listing.h"

class ListingRules {
 public:
  static void Close(FolderListing& listing);
  static void Release(FolderListing& listing);
  static bool Resume(FolderListing& released, FolderListing reopened);
  static FolderListing OpenEntry(const FolderListing& parent);

  // A platform that lists in reads of many entries calls these around each
  // read: the listings ahead point into the entries it holds, and a read of
  // a folder on a share starts the asking and listing beside the walk.
  static void BeforeRead(FolderListing& listing);
  static void AfterRead(FolderListing& listing);

 private:
  // Whether `listing`'s folder lies on a share, asked of the system once,
  // unless its parent told.
  static bool OnAShare(FolderListing& listing);
  // A folder on its parent's file system lies where its parent lies: asked
  // once for the root and at each mount, not for every folder.
  static void TakeWhereItLies(const FolderListing& parent, FolderListing& child);
  static void ListSubfoldersAhead(FolderListing& listing);
};
