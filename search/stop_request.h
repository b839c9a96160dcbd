#pragma once
// The one-byte stop flag: set by the window thread (or a signal handler in the
// headless front end), read by the search worker. A run also winds down as
// after a stop when something it needs has run short for good: it then ends
// as a failure, never as a complete search.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

extern std::atomic<std::uint8_t> StopRequested;

// What ran short in a run; the first shortage noted is kept.
enum class Shortage : std::uint8_t { None, FileHandles, Memory };

// What the threads of one run share: what ran short, and whether its front
// end has let it go. A run let go winds down whatever the stop flag says, as
// the next run may already have cleared it; a thread of it that a call on a
// dead share holds then ends by itself once the call returns.
struct RunState {
  std::atomic<Shortage> shortage{Shortage::None};
  std::atomic<bool> letGo{false};

  // From any thread: the worker, waiting for readers, passes on the answers
  // that are in and what the count beside holds, rather than waiting for a
  // file that may never come back. Nothing while it waits for none.
  void WakeTheWorker() {
    const std::lock_guard lock(wakeMutex);
    if (wakeTheWorker) {
      wakeTheWorker();
    }
  }
  // Set by the run while the worker may wait for readers.
  void WhileReadersRun(std::function<void()> wake) {
    const std::lock_guard lock(wakeMutex);
    wakeTheWorker = std::move(wake);
  }

 private:
  std::mutex wakeMutex;
  std::function<void()> wakeTheWorker;  // guarded
};

// The run that the calling thread works for: the one it was given, else the
// process's own (a part of the engine driven on its own, by a test).
RunState& ThisRun();
// While it lives, the calling thread works for `run`; then again for the run
// it worked for before.
class WorkingForRun {
 public:
  explicit WorkingForRun(RunState& run);
  ~WorkingForRun();
  WorkingForRun(const WorkingForRun&) = delete;
  WorkingForRun& operator=(const WorkingForRun&) = delete;

 private:
  RunState* before_;
};

inline bool IsStopRequested() {
  const RunState& run = ThisRun();
  return StopRequested.load(std::memory_order_relaxed) != 0 ||
         run.shortage.load(std::memory_order_relaxed) != Shortage::None ||
         run.letGo.load(std::memory_order_relaxed);
}

// From any thread of the run: the run winds down and ends as incomplete.
void NoteShortage(Shortage what);
