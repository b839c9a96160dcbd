#pragma once
// Counting line ends fast, so the number of a matching line costs little more
// than reading the bytes before it.

#include <cstddef>
#include <cstdint>

#include "search/vector_path.h"

// The line ends in `bytes[0, size)`: each LF, CR and NUL is one, except an LF
// right after a CR, which belongs to the CR's line end. `bytes[-1]` must be
// readable: the byte before (0 at the start of a file), so that a CR LF split
// between two blocks still counts once.
std::uint64_t CountLineEnds(const unsigned char* bytes, std::size_t size, VectorPath path);
