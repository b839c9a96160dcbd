#pragma once
// The system's calls under a FolderListing, written for each platform
// (posix/, windows/); the rules over them are written once (listing_rules.h).

#include <cstdint>
#include <vector>

#include "platform/system/folder_listing.h"

// The identity of the open folder, asked of the system.
FolderId IdentityOfOpen(const FolderListing::State& state);
// `reopened`, a listing nothing has been read from yet, made to go on after
// the entry delivered last at `place`. No where it cannot.
bool GoOnAfter(FolderListing& reopened, std::uint64_t place);
// The current entry of `parent` opened for listing, by the system itself.
FolderListing OpenCurrentEntry(const FolderListing& parent);

// Whether the open folder lies on a share: a file system whose every call may
// be a round trip to another machine (NFS, SMB, Ceph, 9P) or to a program
// (FUSE, as sshfs is). There, calls in flight together pay; on a local disk
// the threads for them would only cost.
bool LiesOnAShare(const FolderListing::State& state);
// Of the entries of the last read: asks the kinds that the read did not tell
// (at once, beside the walk), and names the subfolders, in order, by their
// names where the read holds them.
void LearnUnknownKinds(FolderListing::State& state);
void SubfoldersOfLastRead(const FolderListing::State& state, std::vector<const char*>& names);
// Whether the last read handed over any entry.
bool LastReadHeldEntries(const FolderListing::State& state);
// The subfolder `name` of `folder` opened, and read once.
FolderListing OpenAndReadOnce(const FolderListing::State& folder, const char* name);
