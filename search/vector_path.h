#pragma once
// Which vector instructions the scan's inner loops use: the widest that the
// processor has, or any other that it has, so tests can try every path.

#if defined(__SSE2__)
#define VARIMO_SSE2_PATH 1
#if defined(__x86_64__) && defined(__GNUC__)
#define VARIMO_AVX2_PATH 1
#endif
#endif

enum class VectorPath { ByteByByte, Sse2, Avx2 };

bool ProcessorHas(VectorPath path);
VectorPath WidestVectorPath();
