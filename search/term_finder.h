#pragma once
// Finds where any of the folded terms first occurs in a block of a file's
// bytes, comparing with the block's fold by each term's rule without folding
// the block. A few terms: a quick test of two rare bytes of each term sifts the
// places where it may start (probe_finder.h). Many terms: one pass over the
// block hashes the first bytes at each place and looks the hash up in a table
// of the terms' first bytes (hashed_finder.h). Only the places that pass are
// folded and compared.

#include <cstddef>
#include <variant>
#include <vector>

#include "search/hashed_finder.h"
#include "search/occurrence.h"
#include "search/probe_finder.h"
#include "search/text_rules.h"
#include "search/vector_path.h"

class TermFinder {
 public:
  // `terms` as the query holds them. Empty terms and terms that hold a
  // line-end byte (LF, CR, NUL) can never occur in a line and are left out.
  explicit TermFinder(const std::vector<ContentTerm>& terms);

  bool CanMatch() const { return canMatch_; }
  std::size_t LongestTerm() const { return longestTerm_; }

  // The start of the earliest occurrence of any term that lies wholly within
  // `bytes[0, size)`, or kNoOccurrence. `bytes[-1]` must be readable: it is
  // the byte before the block (0 at the start of a file), which the fold of
  // the block's first byte depends on.
  std::size_t FindEarliest(const unsigned char* bytes, std::size_t size, VectorPath path) const {
    if (const auto* hashed = std::get_if<HashedFinder>(&finder_)) {
      return hashed->FindEarliest(bytes, size);
    }
    return std::get<ProbeFinder>(finder_).FindEarliest(bytes, size, path);
  }

  // Up to this many terms the probes of each term cost less than the one
  // pass of the hash table: on text, the two cost the same at about 16 terms
  // of rare letters and at about 12 of common ones.
  static constexpr std::size_t kMostProbedTerms = 16;

 private:
  bool canMatch_ = false;
  std::size_t longestTerm_ = 0;
  std::variant<ProbeFinder, HashedFinder> finder_;
};
