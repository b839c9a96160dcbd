#pragma once
// The two ways of finding a file's first matching line, for tests that demand
// the same answer from both: the line reader with the line test, which reads
// the line rules as they are written, and the block scanner that the search uses.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/text_rules.h"
#include "search/vector_path.h"

// 0 when no line matches; -1 when the file does not open.
std::int64_t FirstMatchingLineByLines(const std::string& path,
                                      const std::vector<ContentTerm>& terms, std::size_t blockSize);
std::int64_t FirstMatchingLineByBlocks(const std::string& path,
                                       const std::vector<ContentTerm>& terms, std::size_t blockSize,
                                       VectorPath vectorPath);

// Every vector path that this processor can run, the byte-by-byte one first.
std::vector<VectorPath> VectorPathsHere();
