#include "search/probe_finder.h"

#include <algorithm>
#include <cstring>

#include "search/occurrence.h"

#if defined(VARIMO_SSE2_PATH)
#include <immintrin.h>
#endif

namespace {

// Folded bytes that two bytes of a file fold onto under the rule: a letter
// and the Latin-1 letters; each pair differs in bit 0x20 only.
bool HasTwoForms(unsigned char folded, FoldRule rule) {
  if (folded >= 'A' && folded <= 'Z') {
    return true;
  }
  if (rule == FoldRule::Utf8) {
    return folded >= 0x80 && folded <= 0x9F;  // second byte of a UTF-8 pair
  }
  return folded >= 0xC0 && folded <= 0xDF;
}

// How often a folded byte turns up in the text people search (prose, source,
// logs), roughly, on a scale to 255; a probe on a rare byte sifts out more.
unsigned Commonness(unsigned char folded) {
  static constexpr const char kLettersByFrequency[] = "ETAOINSRHLDCUMFPGWYBVKXJQZ";
  if (folded == ' ') {
    return 255;
  }
  if (const char* letter = std::strchr(kLettersByFrequency, folded); letter && folded != 0) {
    return 250 - 6 * static_cast<unsigned>(letter - kLettersByFrequency);
  }
  if (folded >= '0' && folded <= '9') {
    return 150;
  }
  if (std::strchr("\t.,_-()=/;:\"'*<>{}[]#", folded) && folded != 0) {
    return 140;
  }
  if (folded < 0x80) {
    return 60;
  }
  return 20;
}

ProbeFinder::Probe ProbeFor(const ContentTerm& term, std::size_t offset) {
  ProbeFinder::Probe probe;
  probe.offset = offset;
  const auto folded = static_cast<unsigned char>(term.bytes[offset]);
  const unsigned char mask = HasTwoForms(folded, term.rule) ? 0x20 : 0;
  std::memset(probe.orMask, mask, sizeof probe.orMask);
  std::memset(probe.target, folded | mask, sizeof probe.target);
  return probe;
}

bool PassesProbe(const ProbeFinder::Probe& probe, const unsigned char* start) {
  return (start[probe.offset] | probe.orMask[0]) == probe.target[0];
}

// Start by start, for the bytes too close to the block's end for a whole chunk.
std::size_t FindInTail(const std::vector<ProbeFinder::Term>& terms, const unsigned char* bytes,
                       std::size_t from, std::size_t size) {
  for (std::size_t start = from; start < size; ++start) {
    for (const ProbeFinder::Term& term : terms) {
      if (term.form.bytes.size() <= size - start && PassesProbe(term.first, bytes + start) &&
          PassesProbe(term.second, bytes + start) && OccursAt(term.form, bytes + start)) {
        return start;
      }
    }
  }
  return kNoOccurrence;
}

}  // namespace

ProbeFinder::ProbeFinder(const std::vector<ContentTerm>& terms) {
  for (const ContentTerm& term : terms) {
    const std::string& bytes = term.bytes;
    std::vector<std::size_t> offsets(bytes.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      offsets[i] = i;
    }
    std::stable_sort(offsets.begin(), offsets.end(), [&](std::size_t a, std::size_t b) {
      return Commonness(static_cast<unsigned char>(bytes[a])) <
             Commonness(static_cast<unsigned char>(bytes[b]));
    });
    const std::size_t secondOffset = offsets.size() > 1 ? offsets[1] : offsets[0];
    terms_.push_back({term, ProbeFor(term, offsets[0]), ProbeFor(term, secondOffset)});
    longestTerm_ = std::max(longestTerm_, bytes.size());
  }
}

#if defined(VARIMO_SSE2_PATH)

namespace {

// One bit for each start in the 16 bytes at `start` where both probes pass.
unsigned ProbeBits16(const ProbeFinder::Term& term, const unsigned char* start) {
  const auto passes = [&](const ProbeFinder::Probe& probe) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + probe.offset));
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(probe.orMask));
    const __m128i target = _mm_load_si128(reinterpret_cast<const __m128i*>(probe.target));
    return _mm_cmpeq_epi8(_mm_or_si128(bytes, mask), target);
  };
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(passes(term.first), passes(term.second))));
}

#if defined(VARIMO_AVX2_PATH)
// The same over 32 bytes, for processors that have AVX2.
__attribute__((target("avx2"))) unsigned ProbeBits32(const ProbeFinder::Term& term,
                                                     const unsigned char* start) {
  const auto passes = [&](const ProbeFinder::Probe& probe) __attribute__((target("avx2"))) {
    const __m256i bytes =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + probe.offset));
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(probe.orMask));
    const __m256i target = _mm256_load_si256(reinterpret_cast<const __m256i*>(probe.target));
    return _mm256_cmpeq_epi8(_mm256_or_si256(bytes, mask), target);
  };
  return static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_and_si256(passes(term.first), passes(term.second))));
}
#endif

// Chunk by chunk: the probes of every term at once over a chunk's starts, then
// the starts that pass them in order. Inlined into each caller, so that each
// gets the probe test of its own instruction set.
template <std::size_t kChunk,
          unsigned (*kProbeBits)(const ProbeFinder::Term&, const unsigned char*)>
__attribute__((always_inline)) inline std::size_t FindByChunks(
    const std::vector<ProbeFinder::Term>& terms, std::size_t longestTerm,
    const unsigned char* bytes, std::size_t size) {
  std::size_t chunk = 0;
  // Every probe of every term stays within the block for all starts of a chunk.
  for (; chunk + longestTerm + kChunk <= size + 1 && !terms.empty(); chunk += kChunk) {
    std::size_t earliest = kNoOccurrence;
    for (const ProbeFinder::Term& term : terms) {
      for (unsigned bits = kProbeBits(term, bytes + chunk); bits != 0; bits &= bits - 1) {
        const std::size_t start = chunk + static_cast<std::size_t>(__builtin_ctz(bits));
        if (start >= earliest) {
          break;
        }
        if (OccursAt(term.form, bytes + start)) {
          earliest = start;
          break;
        }
      }
    }
    if (earliest != kNoOccurrence) {
      return earliest;
    }
  }
  return FindInTail(terms, bytes, chunk, size);
}

std::size_t FindBy16(const std::vector<ProbeFinder::Term>& terms, std::size_t longestTerm,
                     const unsigned char* bytes, std::size_t size) {
  return FindByChunks<16, ProbeBits16>(terms, longestTerm, bytes, size);
}

#if defined(VARIMO_AVX2_PATH)
__attribute__((target("avx2"))) std::size_t FindBy32(const std::vector<ProbeFinder::Term>& terms,
                                                     std::size_t longestTerm,
                                                     const unsigned char* bytes, std::size_t size) {
  return FindByChunks<32, ProbeBits32>(terms, longestTerm, bytes, size);
}
#endif

}  // namespace

#endif

std::size_t ProbeFinder::FindEarliest(const unsigned char* bytes, std::size_t size,
                                      VectorPath path) const {
  switch (path) {
#if defined(VARIMO_AVX2_PATH)
    case VectorPath::Avx2:
      return FindBy32(terms_, longestTerm_, bytes, size);
#endif
#if defined(VARIMO_SSE2_PATH)
    case VectorPath::Sse2:
      return FindBy16(terms_, longestTerm_, bytes, size);
#endif
    default:
      return FindInTail(terms_, bytes, 0, size);
  }
}
