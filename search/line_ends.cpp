#include "search/line_ends.h"

#include "search/vector_path.h"

#if defined(VARIMO_SSE2_PATH)
#include <immintrin.h>
#endif

namespace {

constexpr unsigned char kLf = '\n';
constexpr unsigned char kCr = '\r';

bool EndsLineAfter(unsigned char previous, unsigned char byte) {
  return byte == kCr || byte == 0 || (byte == kLf && previous != kCr);
}

std::uint64_t CountOneByOne(const unsigned char* bytes, std::size_t size) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    count += EndsLineAfter(bytes[i - 1], bytes[i]);
  }
  return count;
}

}  // namespace

#if defined(VARIMO_SSE2_PATH)

namespace {

// Each byte lane counts up to 255 line ends before the lanes are summed.
constexpr std::size_t kChunksPerSum = 255;

std::uint64_t CountBy16(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t kChunk = 16;
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (size - at >= kChunk) {
    __m128i lanes = zero;
    for (std::size_t n = 0; n < kChunksPerSum && size - at >= kChunk; ++n, at += kChunk) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - 1));
      // Each byte is at most one of CR, NUL, LF, so the three tests can be merged.
      const __m128i lfAlone =
          _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf));
      const __m128i ends =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, zero)), lfAlone);
      lanes = _mm_sub_epi8(lanes, ends);  // a hit is -1 in its lane
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return count + CountOneByOne(bytes + at, size - at);
}

#if defined(VARIMO_AVX2_PATH)
// The same over 32 bytes, for processors that have AVX2.
__attribute__((target("avx2"))) std::uint64_t CountBy32(const unsigned char* bytes,
                                                        std::size_t size) {
  constexpr std::size_t kChunk = 32;
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i zero = _mm256_setzero_si256();
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (size - at >= kChunk) {
    __m256i lanes = zero;
    for (std::size_t n = 0; n < kChunksPerSum && size - at >= kChunk; ++n, at += kChunk) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at - 1));
      const __m256i lfAlone =
          _mm256_andnot_si256(_mm256_cmpeq_epi8(before, cr), _mm256_cmpeq_epi8(here, lf));
      const __m256i ends = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(here, cr), _mm256_cmpeq_epi8(here, zero)), lfAlone);
      lanes = _mm256_sub_epi8(lanes, ends);
    }
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
             static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  return count + CountOneByOne(bytes + at, size - at);
}
#endif

}  // namespace

#endif

std::uint64_t CountLineEnds(const unsigned char* bytes, std::size_t size, VectorPath path) {
  switch (path) {
#if defined(VARIMO_AVX2_PATH)
    case VectorPath::Avx2:
      return CountBy32(bytes, size);
#endif
#if defined(VARIMO_SSE2_PATH)
    case VectorPath::Sse2:
      return CountBy16(bytes, size);
#endif
    default:
      return CountOneByOne(bytes, size);
  }
}
