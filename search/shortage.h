#pragma once
// What ran short in a run: a run short of something winds down as after a
// stop and ends as a failure, never as a complete search.

#include <cstdint>

enum class Shortage : std::uint8_t { None, FileHandles, Memory };
