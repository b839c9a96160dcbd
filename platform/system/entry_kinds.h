#pragma once
// The kinds of a listing's entries where the file system does not tell them.

#include <cstddef>
#include <functional>

// Entries whose kind a read of a folder does not tell (DT_UNKNOWN: FUSE file
// systems, NFS without READDIRPLUS, XFS without ftype) cost the walk a look
// each. On a network share each is a round trip, and asked one after another
// they took most of a search there (3,000 files at 5 ms a call: 15 of 23 s).
// For a folder on a share, `ask` is called for each of the `count` entries of
// a read whose kind was not told, on a few threads at once, and notes the
// kinds it learns where the walk finds them: the walk then asks none of them
// again. A single entry is left to the walk.
void AskKindsAtOnce(std::size_t count, const std::function<void(std::size_t)>& ask);
