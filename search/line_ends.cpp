#include "search/line_ends.h"

#include "search/vector_path.h"

#include <cstring>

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

// Vectors of bytes in the compiler's own notation, so one loop serves both
// widths; each caller below compiles it for its own instruction set.
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef unsigned char Bytes32 __attribute__((vector_size(32)));

// Each byte lane counts up to 255 line ends before the lanes are summed.
constexpr std::size_t kChunksPerSum = 255;

template <typename Bytes>
__attribute__((always_inline)) inline std::uint64_t CountByChunks(const unsigned char* bytes,
                                                                  std::size_t size) {
  constexpr std::size_t kChunk = sizeof(Bytes);
  std::uint64_t count = 0;
  std::size_t at = 0;
  while (size - at >= kChunk) {
    Bytes lanes = {};
    for (std::size_t n = 0; n < kChunksPerSum && size - at >= kChunk; ++n, at += kChunk) {
      Bytes here;
      Bytes before;
      std::memcpy(&here, bytes + at, kChunk);
      std::memcpy(&before, bytes + at - 1, kChunk);
      // Each byte is at most one of CR, NUL, LF, so the three tests can be
      // merged; a hit is -1 in its lane.
      lanes -= (Bytes)((here == kCr) | (here == 0) | ((here == kLf) & ~(before == kCr)));
    }
    for (std::size_t lane = 0; lane < kChunk; ++lane) {
      count += lanes[lane];
    }
  }
  return count + CountOneByOne(bytes + at, size - at);
}

std::uint64_t CountBy16(const unsigned char* bytes, std::size_t size) {
  return CountByChunks<Bytes16>(bytes, size);
}

#if defined(VARIMO_AVX2_PATH)
__attribute__((target("avx2"))) std::uint64_t CountBy32(const unsigned char* bytes,
                                                        std::size_t size) {
  return CountByChunks<Bytes32>(bytes, size);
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
