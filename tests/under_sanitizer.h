#pragma once
// Which sanitizer this build runs under, for the few tests whose measure it
// changes. GCC announces them with __SANITIZE_*__, Clang through
// __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define VARIMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARIMO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define VARIMO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VARIMO_THREAD_SANITIZER 1
#endif
#endif

#if defined(VARIMO_ADDRESS_SANITIZER)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(VARIMO_THREAD_SANITIZER)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

// Shadow memory and the sanitizer's own records count in a process's peak
// memory, many times what the program itself holds.
inline constexpr bool kUnderSanitizer = kUnderAddressSanitizer || kUnderThreadSanitizer;
