#include "search/count_beside.h"

#include <utility>

#include "search/this_run.h"

namespace {

// The count walk goes no deeper into calls than the worker's walk, which runs
// on a stack of this size too.
constexpr std::size_t kCountStackBytes = 256 * 1024;

}  // namespace

CountBeside::CountBeside(RunState& run, std::function<std::int32_t()> count,
                         std::function<void(std::int32_t)> counted, std::function<void()> known)
    : counted_(std::move(counted)),
      thread_(kCountStackBytes, [this, &run, count = std::move(count), known = std::move(known)] {
        const WorkingForRun working(run);
        files_ = count();
        stoppedWhileCounting_ = IsStopRequested();
        {
          const std::lock_guard<std::mutex> lock(endMutex_);
          known_.store(true, std::memory_order_release);
          ended_.notify_one();
        }
        if (known) {
          known();
        }
      }) {}

void CountBeside::TakeInTurn(std::function<void()> step, Step kind) {
  if (held_.empty() && TakeHeld()) {
    if (!stoppedWhileCounting_) {
      step();
    }
    return;
  }
  held_.push_back({std::move(step), kind});
  TakeHeld();
}

void CountBeside::TakeHeldStep(Held& step) const {
  if (!stoppedWhileCounting_ && (step.kind == Step::Row || !IsStopRequested())) {
    step.step();
  }
}

bool CountBeside::TakeHeld() {
  if (!known_.load(std::memory_order_acquire)) {
    return false;
  }
  if (!countPassedOn_) {
    countPassedOn_ = true;
    counted_(files_);
  }
  while (!held_.empty()) {
    Held next = std::move(held_.front());
    held_.pop_front();
    TakeHeldStep(next);
  }
  return true;
}

void CountBeside::Finish() {
  if (Started()) {
    // The count walk heeds a stop before each entry, so after a stop this
    // wait is short.
    std::unique_lock<std::mutex> lock(endMutex_);
    ended_.wait(lock, [this] { return known_.load(std::memory_order_acquire); });
  }
  TakeHeld();
}
