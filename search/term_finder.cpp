#include "search/term_finder.h"

#include <algorithm>
#include <cstring>

#include "search/text_rules.h"
#include "search/vector_path.h"

#if defined(VARIMO_SSE2_PATH)
#include <immintrin.h>
#endif

namespace {

bool HoldsLineEnd(const std::string& term) {
  return term.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos;
}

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

TermFinder::Probe ProbeFor(const ContentTerm& term, std::size_t offset) {
  TermFinder::Probe probe;
  probe.offset = offset;
  const auto folded = static_cast<unsigned char>(term.bytes[offset]);
  const unsigned char mask = HasTwoForms(folded, term.rule) ? 0x20 : 0;
  std::memset(probe.orMask, mask, sizeof probe.orMask);
  std::memset(probe.target, folded | mask, sizeof probe.target);
  return probe;
}

bool PassesProbe(const TermFinder::Probe& probe, const unsigned char* start) {
  return (start[probe.offset] | probe.orMask[0]) == probe.target[0];
}

std::uint32_t KeyMask(std::size_t length) {
  return length == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * length)) - 1;
}

// Either fold takes 0x20 from a byte that has it (a-z, the second bytes of
// the UTF-8 pairs of à-ÿ, the Windows-1252 à-ÿ) and leaves every other byte,
// so a byte and its fold by either rule are alike once 0x20 is set in both:
// where a folded term occurs, the bytes with 0x20 set are the term's.
constexpr std::uint32_t kCaseBits = 0x20202020;

// The first `length` bytes (at most 4) with 0x20 set, the first lowest, as a
// word loaded from memory holds them.
std::uint32_t KeyOf(const unsigned char* bytes, std::size_t length) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < length; ++i) {
    key |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
  }
  return key | (kCaseBits & KeyMask(length));
}

std::uint32_t BucketOf(std::uint32_t key) {
  return (key * 0x9E3779B1u) >> (32 - TermFinder::kHashBits);
}

// The table of the terms whose first `keyLength` bytes make their key: those
// of that length, or for 4 of that length and more.
TermFinder::HashTable HashTableFor(const std::vector<TermFinder::Term>& terms,
                                   std::size_t keyLength) {
  constexpr std::size_t kBuckets = std::size_t{1} << TermFinder::kHashBits;
  TermFinder::HashTable table;
  table.keyLength = keyLength;
  table.filled.assign(kBuckets / 64, 0);
  table.bucketStarts.assign(kBuckets + 1, 0);
  std::vector<std::uint32_t> bucketOfTerm(terms.size());
  std::vector<std::uint32_t> termsHere;
  for (std::uint32_t i = 0; i < terms.size(); ++i) {
    const std::string& bytes = terms[i].bytes;
    if (std::min<std::size_t>(bytes.size(), 4) != keyLength) {
      continue;
    }
    const std::uint32_t bucket =
        BucketOf(KeyOf(reinterpret_cast<const unsigned char*>(bytes.data()), keyLength));
    bucketOfTerm[i] = bucket;
    termsHere.push_back(i);
    table.filled[bucket / 64] |= std::uint64_t{1} << (bucket % 64);
    ++table.bucketStarts[bucket + 1];
  }
  for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
    table.bucketStarts[bucket + 1] += table.bucketStarts[bucket];
  }
  std::vector<std::uint32_t> next(table.bucketStarts.begin(), table.bucketStarts.end() - 1);
  table.termsByBucket.resize(termsHere.size());
  for (std::uint32_t i : termsHere) {
    table.termsByBucket[next[bucketOfTerm[i]]++] = i;
  }
  return table;
}

}  // namespace

TermFinder::TermFinder(const std::vector<ContentTerm>& terms) {
  for (const ContentTerm& term : terms) {
    const std::string& bytes = term.bytes;
    if (bytes.empty() || HoldsLineEnd(bytes)) {
      continue;
    }
    std::vector<std::size_t> offsets(bytes.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      offsets[i] = i;
    }
    std::stable_sort(offsets.begin(), offsets.end(), [&](std::size_t a, std::size_t b) {
      return Commonness(static_cast<unsigned char>(bytes[a])) <
             Commonness(static_cast<unsigned char>(bytes[b]));
    });
    const std::size_t secondOffset = offsets.size() > 1 ? offsets[1] : offsets[0];
    terms_.push_back({bytes, term.rule, ProbeFor(term, offsets[0]), ProbeFor(term, secondOffset)});
    longestTerm_ = std::max(longestTerm_, bytes.size());
  }
  if (terms_.size() > kMostProbedTerms) {
    for (std::size_t keyLength = 1; keyLength <= 4; ++keyLength) {
      const bool anyTerm = std::any_of(terms_.begin(), terms_.end(), [&](const Term& term) {
        return std::min<std::size_t>(term.bytes.size(), 4) == keyLength;
      });
      if (anyTerm) {
        tables_.push_back(HashTableFor(terms_, keyLength));
      }
    }
  }
}

namespace {

template <FoldRule kRule>
bool OccursAtBy(const std::string& term, const unsigned char* at) {
  for (std::size_t i = 0; i < term.size(); ++i) {
    if (FoldByte(kRule, at[i - 1], at[i]) != static_cast<unsigned char>(term[i])) {
      return false;
    }
  }
  return true;
}

// The rule is chosen once per place, not once per byte. Kept out of the probe
// loops: inlined there, its two compare loops would take the registers that
// the probe loops keep their pointers in.
__attribute__((noinline)) bool OccursAt(const TermFinder::Term& term, const unsigned char* at) {
  return term.rule == FoldRule::Utf8 ? OccursAtBy<FoldRule::Utf8>(term.bytes, at)
                                     : OccursAtBy<FoldRule::Windows1252>(term.bytes, at);
}

// Start by start, for the bytes too close to the block's end for a whole chunk.
std::size_t FindInTail(const std::vector<TermFinder::Term>& terms, const unsigned char* bytes,
                       std::size_t from, std::size_t size) {
  for (std::size_t start = from; start < size; ++start) {
    for (const TermFinder::Term& term : terms) {
      if (term.bytes.size() <= size - start && PassesProbe(term.first, bytes + start) &&
          PassesProbe(term.second, bytes + start) && OccursAt(term, bytes + start)) {
        return start;
      }
    }
  }
  return TermFinder::kNotFound;
}

bool InBucket(const TermFinder::HashTable& table, std::uint32_t bucket) {
  return (table.filled[bucket / 64] >> (bucket % 64) & 1) != 0;
}

// Whether a term of the bucket occurs wholly within `bytes[0, size)` at `start`.
inline bool BucketTermOccurs(const std::vector<TermFinder::Term>& terms,
                             const TermFinder::HashTable& table, std::uint32_t bucket,
                             const unsigned char* bytes, std::size_t start, std::size_t size) {
  if (!InBucket(table, bucket)) {
    return false;
  }
  for (std::uint32_t i = table.bucketStarts[bucket]; i < table.bucketStarts[bucket + 1]; ++i) {
    const TermFinder::Term& term = terms[table.termsByBucket[i]];
    if (term.bytes.size() <= size - start && OccursAt(term, bytes + start)) {
      return true;
    }
  }
  return false;
}

// The earliest place where a term occurs, for a list with no term shorter
// than 4 bytes, as most lists are: one table, and each place's key is the word
// at it.
std::size_t FindByOneTable(const std::vector<TermFinder::Term>& terms,
                           const TermFinder::HashTable& table, const unsigned char* bytes,
                           std::size_t size) {
  for (std::size_t start = 0; start + 4 <= size; ++start) {
    std::uint32_t key;
    std::memcpy(&key, bytes + start, 4);
    if (BucketTermOccurs(terms, table, BucketOf(key | kCaseBits), bytes, start, size)) {
      return start;
    }
  }
  return TermFinder::kNotFound;
}

// Place by place: the key of the bytes at each place by each table's length,
// and where its bucket holds terms, each of them compared.
std::size_t FindByTables(const std::vector<TermFinder::Term>& terms,
                         const std::vector<TermFinder::HashTable>& tables,
                         const unsigned char* bytes, std::size_t size) {
  if (tables.size() == 1 && tables.front().keyLength == 4) {
    return FindByOneTable(terms, tables.front(), bytes, size);
  }
  for (std::size_t start = 0; start + tables.front().keyLength <= size; ++start) {
    std::uint32_t word;
    if (start + 4 <= size) {
      std::memcpy(&word, bytes + start, 4);
      word |= kCaseBits;
    } else {
      word = KeyOf(bytes + start, size - start);  // the last places: no word past the end
    }
    for (const TermFinder::HashTable& table : tables) {
      if (start + table.keyLength > size) {
        break;
      }
      if (BucketTermOccurs(terms, table, BucketOf(word & KeyMask(table.keyLength)), bytes, start,
                           size)) {
        return start;
      }
    }
  }
  return TermFinder::kNotFound;
}

}  // namespace

#if defined(VARIMO_SSE2_PATH)

namespace {

// One bit for each start in the 16 bytes at `start` where both probes pass.
unsigned ProbeBits16(const TermFinder::Term& term, const unsigned char* start) {
  const auto passes = [&](const TermFinder::Probe& probe) {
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
__attribute__((target("avx2"))) unsigned ProbeBits32(const TermFinder::Term& term,
                                                     const unsigned char* start) {
  const auto passes = [&](const TermFinder::Probe& probe) __attribute__((target("avx2"))) {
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
template <std::size_t kChunk, unsigned (*kProbeBits)(const TermFinder::Term&, const unsigned char*)>
__attribute__((always_inline)) inline std::size_t FindByChunks(
    const std::vector<TermFinder::Term>& terms, std::size_t longestTerm, const unsigned char* bytes,
    std::size_t size) {
  std::size_t chunk = 0;
  // Every probe of every term stays within the block for all starts of a chunk.
  for (; chunk + longestTerm + kChunk <= size + 1 && !terms.empty(); chunk += kChunk) {
    std::size_t earliest = TermFinder::kNotFound;
    for (const TermFinder::Term& term : terms) {
      for (unsigned bits = kProbeBits(term, bytes + chunk); bits != 0; bits &= bits - 1) {
        const std::size_t start = chunk + static_cast<std::size_t>(__builtin_ctz(bits));
        if (start >= earliest) {
          break;
        }
        if (OccursAt(term, bytes + start)) {
          earliest = start;
          break;
        }
      }
    }
    if (earliest != TermFinder::kNotFound) {
      return earliest;
    }
  }
  return FindInTail(terms, bytes, chunk, size);
}

std::size_t FindBy16(const std::vector<TermFinder::Term>& terms, std::size_t longestTerm,
                     const unsigned char* bytes, std::size_t size) {
  return FindByChunks<16, ProbeBits16>(terms, longestTerm, bytes, size);
}

#if defined(VARIMO_AVX2_PATH)
__attribute__((target("avx2"))) std::size_t FindBy32(const std::vector<TermFinder::Term>& terms,
                                                     std::size_t longestTerm,
                                                     const unsigned char* bytes, std::size_t size) {
  return FindByChunks<32, ProbeBits32>(terms, longestTerm, bytes, size);
}
#endif

}  // namespace

#endif

std::size_t TermFinder::FindEarliest(const unsigned char* bytes, std::size_t size,
                                     VectorPath path) const {
  if (!tables_.empty()) {
    return FindByTables(terms_, tables_, bytes, size);
  }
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
