/*
 * Defines the stop flag and shortage; NoteShortage stores only while None is held, so the first
 * shortage noted stays.
 */
#include "search/stop_request.h"

static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "the stop flag is set from a signal handler");

std::atomic<std::uint8_t> StopRequested{0};
std::atomic<Shortage> RunShortage{Shortage::None};

void NoteShortage(Shortage what) {
  Shortage none = Shortage::None;
  RunShortage.compare_exchange_strong(none, what);
}
