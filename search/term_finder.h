#pragma once
// Finds where any of the folded terms first occurs in a block of a file's
// bytes, comparing with the block's fold by each term's rule without folding
// the block. A few terms: a quick test of two rare bytes of each term sifts the
// places where it may start. Many terms: one pass over the block hashes the
// first bytes at each place and looks the hash up in a table of the terms'
// first bytes. Only the places that pass are folded and compared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "search/text_rules.h"
#include "search/vector_path.h"

class TermFinder {
 public:
  // `terms` as the query holds them. Empty terms and terms that hold a
  // line-end byte (LF, CR, NUL) can never occur in a line and are left out.
  explicit TermFinder(const std::vector<ContentTerm>& terms);

  bool CanMatch() const { return !terms_.empty(); }
  std::size_t LongestTerm() const { return longestTerm_; }

  // The start of the earliest occurrence of any term that lies wholly within
  // `bytes[0, size)`, or kNotFound. `bytes[-1]` must be readable: it is the byte
  // before the block (0 at the start of a file), which the fold of the block's
  // first byte depends on.
  std::size_t FindEarliest(const unsigned char* bytes, std::size_t size, VectorPath path) const;

  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  // Up to this many terms the probes of each term cost less than the one
  // pass of the hash table: on text, the two cost the same at about 16 terms
  // of rare letters and at about 12 of common ones.
  static constexpr std::size_t kMostProbedTerms = 16;

  // A byte of the block passes a probe when (byte | orMask) == target: the
  // mask merges the two bytes that fold onto a letter under the term's rule.
  // Mask and target are repeated across a vector register's width, ready to
  // load.
  static constexpr std::size_t kVectorWidth = 32;
  struct Probe {
    std::size_t offset = 0;
    alignas(kVectorWidth) unsigned char orMask[kVectorWidth] = {};
    alignas(kVectorWidth) unsigned char target[kVectorWidth] = {};
  };

  struct Term {
    std::string bytes;
    FoldRule rule;
    Probe first;   // the rarest byte of the term
    Probe second;  // the next rarest, at another offset where there is one
  };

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
  std::vector<Term> terms_;
  std::size_t longestTerm_ = 0;
  // By key length, shortest first; only for more than kMostProbedTerms terms.
  std::vector<HashTable> tables_;
};
