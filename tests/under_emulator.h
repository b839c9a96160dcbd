#pragma once
// Whether this build's tests run under an emulator of its processor (a 32-bit
// build on a machine whose kernel runs no 32-bit program), for the few tests
// that the emulator's limits or its pace rule out there. Where the machine
// runs the build's programs itself, they all run.

#include <string_view>

#if defined(VARIMO_EMULATOR)
inline constexpr std::string_view kEmulator = VARIMO_EMULATOR;
#else
inline constexpr std::string_view kEmulator = "";
#endif

inline constexpr bool kUnderEmulator = !kEmulator.empty();
