#pragma once
// What the threads of one run share with whoever may stop it: the stop
// request, what ran short, and whether its front end has let it go.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

#include "search/shortage.h"

struct RunState {
  // One byte: set by the front end's thread, read by every thread of the run.
  std::atomic<std::uint8_t> StopRequested{0};
  // The first shortage noted is kept.
  std::atomic<Shortage> shortage{Shortage::None};
  // A run let go winds down whatever its stop request says; a thread of it
  // that a call on a dead share holds then ends by itself once the call
  // returns.
  std::atomic<bool> letGo{false};

  // Whether the run is to wind down: stopped, short of something, or let go.
  bool Stopping() const {
    return StopRequested.load(std::memory_order_relaxed) != 0 ||
           shortage.load(std::memory_order_relaxed) != Shortage::None ||
           letGo.load(std::memory_order_relaxed);
  }
  void NoteShortage(Shortage what) {
    Shortage none = Shortage::None;
    shortage.compare_exchange_strong(none, what);
  }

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
