#pragma once
// The count of the files to scan, made on a thread of its own while the
// search pass already runs. Run first, the count walk cost the user a walk of
// the whole tree before the first file was read (a sixth of a warm search of
// /usr/share); beside the search it takes a processor that the readers leave
// idle. What the search pass shows before the count is known (progress texts,
// rows) is held and then shown in the order it came, so the user sees exactly
// what a count run first would show.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/system/thread.h"
#include "search/run_state.h"

class CountBeside {
 public:
  // Starts `count` on a thread of its own, which works for `run`; `counted`
  // takes its result on the worker before any held step is taken. `known` is
  // called on the count's thread once the result is there: the worker may be
  // waiting for a long file, and what is held should not wait with it.
  CountBeside(RunState& run, std::function<std::int32_t()> count,
              std::function<void(std::int32_t)> counted, std::function<void()> known);
  // Waits for the count thread.
  ~CountBeside() = default;
  CountBeside(const CountBeside&) = delete;
  CountBeside& operator=(const CountBeside&) = delete;

  // No when the system gave no thread: the count then has to run first.
  bool Started() const { return thread_.Started(); }

  enum class Step : std::uint8_t { Progress, Row };

  // On the worker: takes `step` now when the count is known and nothing is
  // held, else holds it until then.
  void TakeInTurn(std::function<void()> step, Step kind);
  // On the worker: takes what is held, once the count is known.
  void TakeWhatIsHeld() { TakeHeld(); }
  // Waits for the count and takes what is held. After a stop in the search
  // pass only the held rows are still taken: they were found, while the
  // progress texts would only flash past after the user saw the run end.
  void Finish();
  // Whether a stop came before the count was known. The user then saw the
  // run stopped while it prepared, where one thread would not have searched
  // a file yet: nothing the search pass brings is taken, from the first step on.
  bool StoppedWhileCounting() const { return stoppedWhileCounting_; }

 private:
  struct Held {
    std::function<void()> step;
    Step kind;
  };

  // Takes a held step once the count is known.
  void TakeHeldStep(Held& step) const;

  // Once the count is known, takes the held steps in turn; yes when it is.
  bool TakeHeld();

  std::function<void(std::int32_t)> counted_;
  std::deque<Held> held_;
  bool countPassedOn_ = false;
  // Both written by the count thread before `known_`.
  std::int32_t files_ = 0;
  bool stoppedWhileCounting_ = false;
  std::atomic<bool> known_{false};
  std::mutex endMutex_;
  std::condition_variable ended_;
  Thread thread_;  // last: it starts once the rest is in place
};
