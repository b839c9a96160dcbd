#pragma once
// Finds where any of a few folded terms first occurs in a block of a file's
// bytes. A quick test of two rare bytes of each term, its probes, sifts the
// places where it may start, over 16 or 32 places at once where the processor
// has the vector instructions; only the places that pass are compared.

#include <cstddef>
#include <vector>

#include "search/text_rules.h"
#include "search/vector_path.h"

class ProbeFinder {
 public:
  // None: it finds nothing.
  ProbeFinder() = default;
  // `terms` hold no line-end byte and none is empty.
  explicit ProbeFinder(const std::vector<ContentTerm>& terms);

  // As TermFinder::FindEarliest.
  std::size_t FindEarliest(const unsigned char* bytes, std::size_t size, VectorPath path) const;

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
    ContentTerm form;
    Probe first;   // the rarest byte of the term
    Probe second;  // the next rarest, at another offset where there is one
  };

 private:
  std::vector<Term> terms_;
  std::size_t longestTerm_ = 0;
};
