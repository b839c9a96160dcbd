#pragma once
// How a file to search is opened, alone or in a batch.

#include <fcntl.h>

// Read only (nothing is ever written); O_NONBLOCK keeps the open itself from
// waiting on a FIFO that appeared under a listed name, and the kind test then
// turns it away.
inline constexpr int kFileOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
