/*
 * Tells which vector paths this build and processor can run: byte by byte always, SSE2 when
 * compiled in, AVX2 when compiled in and reported.
 */
#include "search/vector_path.h"

bool ProcessorHas(VectorPath path) {
  switch (path) {
    case VectorPath::ByteByByte:
      return true;
    case VectorPath::Sse2:
#if defined(VARIMO_SSE2_PATH)
      return true;
#else
      return false;
#endif
    case VectorPath::Avx2:
#if defined(VARIMO_AVX2_PATH)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

VectorPath WidestVectorPath() {
  // Static, so the processor is asked once, on the first call.
  static const VectorPath widest = ProcessorHas(VectorPath::Avx2)   ? VectorPath::Avx2
                                   : ProcessorHas(VectorPath::Sse2) ? VectorPath::Sse2
                                                                    : VectorPath::ByteByByte;
  return widest;
}
