#pragma once
// The number of the first line of a file in which any term occurs, found block
// by block: the terms are looked for in the raw bytes and the line ends are
// counted only up to the match, so no line is ever cut out and folded. It gives
// the same numbers as reading the file line by line and testing each line. A
// UTF-16 file is scanned as its characters in UTF-8 (file_text.h), for the
// terms' UTF-8 forms only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/read_only_file.h"
#include "search/term_finder.h"

// Large enough that a big file costs few reads, small enough to stay in the
// processor's cache, with a reader on each core, and to heed a stop quickly:
// on /usr/share 64 KiB was 5 % faster than 128 KiB with one thread or many.
inline constexpr std::size_t kScanBlockSize = 64 * 1024;

class BlockScanner {
 public:
  // `terms` as the query holds them. The buffer is made once and serves every
  // file of a run.
  explicit BlockScanner(const std::vector<ContentTerm>& terms,
                        std::size_t blockSize = kScanBlockSize,
                        VectorPath path = WidestVectorPath());

  // The first matching line of the open file, counted from 1; 0 when no term
  // occurs, or when a stop is requested first: the stop flag is looked at
  // before every block, so a stop set before the scan reads nothing.
  std::int64_t FirstMatchingLine(ReadOnlyFile& file);

 private:
  TermFinder finder_;
  // For decoded text, when some term has a form other than UTF-8.
  std::optional<TermFinder> decodedFinder_;
  std::size_t blockSize_;
  VectorPath path_;
  // The byte before the bytes in hand, the tail of the last block that a term
  // might still start in, and room for one block.
  std::unique_ptr<unsigned char[]> buffer_;
};
