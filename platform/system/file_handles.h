#pragma once
// The process's handles for files: how many it may open beside the walk's,
// and room for them made before threads share them.

#include <cstddef>

// Makes room for `count` files open at once before threads open them, as far
// as the process may have that many: growing the table of open files later,
// while threads share it, stalls the opening thread for milliseconds on
// Linux.
void MakeRoomForOpenFiles(int count);
// How many files may be open at once beside the walk's listings (each with
// the copy that holds its entries for other threads) and a reserve for the
// rest of the process. SIZE_MAX where the system sets no small limit.
std::size_t HandlesBesideTheWalk();
