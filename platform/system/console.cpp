#include "platform/system/console.h"

#include <atomic>

namespace {

// `timeout -s INT` signals the process and then its group: one request,
// delivered twice within microseconds. A person presses Ctrl+C again much
// later than this.
constexpr long long kSameRequestMs = 500;

std::atomic<int> StopExitCode{0};
// When the first request came, plus 1; 0 before it.
std::atomic<long long> FirstRequestMark{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "used in a signal handler");

}  // namespace

// Deliveries to two threads may run at once, so the first is the one that
// sets the mark.
StopRequestAnswer NoteStopRequest(long long nowMs, int exitCode) {
  const long long mark = nowMs + 1;
  long long first = 0;
  if (FirstRequestMark.compare_exchange_strong(first, mark)) {
    StopExitCode.store(exitCode);
    return StopRequestAnswer::Stop;
  }
  return mark - first < kSameRequestMs ? StopRequestAnswer::SameAgain : StopRequestAnswer::EndNow;
}

bool StopRequestedOnConsole() {
  return StopExitCode.load() != 0;
}

int StopSignalExitCode() {
  return StopExitCode.load();
}
