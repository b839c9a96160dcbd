#pragma once
// The kinds of a listing's entries where the file system does not tell them.

#include <cstddef>

// Entries whose kind a read of a folder does not tell (DT_UNKNOWN: FUSE file
// systems, NFS without READDIRPLUS, XFS without ftype) cost the walk a stat
// each. On a network share each is a round trip, and asked one after another
// they took most of a search there (3,000 files at 5 ms a call: 15 of 23 s).
// For a folder on a share, the kinds of such entries of `records` (`filled`
// bytes of getdents64's records of the folder open as `folder`) are asked on
// a few threads at once, and those of files, folders and links are written
// into their records: the walk then asks none of them again.
void LearnUnknownKinds(int folder, char* records, std::size_t filled);
