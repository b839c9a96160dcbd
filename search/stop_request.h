#pragma once
// The one-byte stop flag: set by the window thread (or a signal handler in the
// headless front end), read by the search worker. A run also winds down as
// after a stop when something it needs has run short for good: it then ends
// as a failure, never as a complete search.

#include <atomic>
#include <cstdint>

extern std::atomic<std::uint8_t> StopRequested;

// What ran short in the current run; the first shortage noted is kept.
enum class Shortage : std::uint8_t { None, FileHandles, Memory };

// Set by the run itself (worker or reader), cleared when a run starts.
extern std::atomic<Shortage> RunShortage;

inline bool IsStopRequested() {
  return StopRequested.load(std::memory_order_relaxed) != 0 ||
         RunShortage.load(std::memory_order_relaxed) != Shortage::None;
}

// From any thread of the run: the run winds down and ends as incomplete.
void NoteShortage(Shortage what);
