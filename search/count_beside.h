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

#include "platform/thread.h"

class CountBeside {
 public:
  // Starts `count` on a thread of its own; `counted` takes its result on the
  // worker before any held step is taken.
  CountBeside(std::function<std::int32_t()> count, std::function<void(std::int32_t)> counted);
  // Waits for the count thread.
  ~CountBeside() = default;
  CountBeside(const CountBeside&) = delete;
  CountBeside& operator=(const CountBeside&) = delete;

  // No when the system gave no thread: the count then has to run first.
  bool Started() const { return thread_.Started(); }

  // On the worker: takes `step` (a progress text or a row) now when the count
  // is known and nothing is held, else holds it until then.
  void TakeInTurn(std::function<void()> step, bool isRow);
  // Waits for the count and takes what is held. After a stop only the held
  // rows are still taken: they were found, while the progress texts would
  // only flash past after the user saw the run end.
  void Finish();

 private:
  struct Held {
    std::function<void()> step;
    bool isRow;
  };

  // Once the count is known, takes the held steps in turn; yes when it is.
  bool TakeHeld();

  std::function<void(std::int32_t)> counted_;
  std::deque<Held> held_;
  bool countPassedOn_ = false;
  std::int32_t files_ = 0;  // written by the count thread before `known_`
  std::atomic<bool> known_{false};
  std::mutex endMutex_;
  std::condition_variable ended_;
  Thread thread_;  // last: it starts once the rest is in place
};
