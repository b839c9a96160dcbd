#pragma once
// Finds where any of many folded terms first occurs in a block of a file's
// bytes, in one pass over the block: it hashes the first bytes at each place
// and looks the hash up in a table of the terms' first bytes; only the terms
// of a bucket that the place's bytes hash to are compared.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/text_rules.h"

class HashedFinder {
 public:
  // `terms`, at least one, hold no line-end byte and none is empty.
  explicit HashedFinder(const std::vector<ContentTerm>& terms);

  // As TermFinder::FindEarliest.
  std::size_t FindEarliest(const unsigned char* bytes, std::size_t size) const;

  // The terms of one length (or of 4 bytes and more) by a hash of their first
  // `keyLength` bytes with bit 0x20 set in each, which the fold by either rule
  // keeps: each place in the block whose first bytes hash to a bucket that
  // holds terms may be where one of them starts. A table for each length below
  // 4, so that one short term does not put many long ones into few buckets.
  static constexpr unsigned kHashBits = 16;
  struct HashTable {
    std::size_t keyLength = 0;                 // 1 to 4
    std::vector<std::uint64_t> filled;         // a bit for each bucket that holds a term
    std::vector<std::uint32_t> bucketStarts;   // into `termsByBucket`, one more than buckets
    std::vector<std::uint32_t> termsByBucket;  // indices into the terms
  };

 private:
  std::vector<ContentTerm> terms_;
  // By key length, shortest first.
  std::vector<HashTable> tables_;
};
