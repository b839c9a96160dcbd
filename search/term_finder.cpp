/*
 * Builds the finder from the query's terms: it keeps the non-empty ones without a line-end byte,
 * records the longest, and picks a finder by their count.
 */
#include "search/term_finder.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

bool HoldsLineEnd(const std::string& term) {
  return term.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos;
}

}  // namespace

TermFinder::TermFinder(const std::vector<ContentTerm>& terms) {
  std::vector<ContentTerm> found;
  for (const ContentTerm& term : terms) {
    if (!term.bytes.empty() && !HoldsLineEnd(term.bytes)) {
      found.push_back(term);
      longestTerm_ = std::max(longestTerm_, term.bytes.size());
    }
  }
  canMatch_ = !found.empty();
  // With 17 or more kept terms the hashed finder is used; 16 or fewer, even none, go to the
  // probes.
  if (found.size() > kMostProbedTerms) {
    finder_.emplace<HashedFinder>(found);
  } else {
    finder_.emplace<ProbeFinder>(found);
  }
}
