#pragma once
// Whether a folded term occurs at a place in a block of a file's bytes,
// compared with the block's fold by the term's rule without folding the
// block: the last step of each finder, once a place has passed its sieve.

#include <cstddef>
#include <string>

#include "search/text_rules.h"

// What a finder answers where no term occurs in the block.
inline constexpr std::size_t kNoOccurrence = static_cast<std::size_t>(-1);

template <FoldRule kRule>
bool OccursAtBy(const std::string& term, const unsigned char* at) {
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (FoldByte(kRule, at[i - 1], at[i]) != static_cast<unsigned char>(term[i])) {
      return false;
    }
  }
  return true;
}

// `at[-1]` must be readable, and the term's bytes from `at` on. The rule is
// chosen once per place, not once per byte. Kept out of the probe loops:
// inlined there, its two compare loops would take the registers that the
// probe loops keep their pointers in. Each finder has a copy of its own
// (static), so that the compiler knows which registers the call leaves alone:
// called across files, the probe loops took 40 % longer on two terms and
// 10 % on 16 (64 MiB of headers in blocks of 64 KiB).
[[maybe_unused]] static __attribute__((noinline)) bool OccursAt(const ContentTerm& term,
                                                                const unsigned char* at) {
  return term.rule == FoldRule::Utf8 ? OccursAtBy<FoldRule::Utf8>(term.bytes, at)
                                     : OccursAtBy<FoldRule::Windows1252>(term.bytes, at);
}
