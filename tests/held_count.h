#pragma once
// For window tests of a stop while the files are still counted: the count
// beside the search pass is held back until the test lets it go after the
// stop, while the readers scan on and find their rows.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "search/run_options.h"
#include "search/this_run.h"

namespace held_count {

inline std::atomic<bool> countHeld{false};
inline std::atomic<int> readerScans{0};
// Whether the stop had been requested when the count was let go.
inline std::atomic<bool> releasedAfterTheStop{false};
inline std::mutex gate;
inline std::condition_variable gateMoved;
inline bool released = false;  // guarded by `gate`

// On the count's thread: waits until the test lets the count go.
inline void HoldUntilReleased() {
  countHeld = true;
  std::unique_lock lock(gate);
  gateMoved.wait(lock, [] { return released; });
  releasedAfterTheStop = ThisRun().StopRequested.load() != 0;
}

// Lets the count go; the test calls it from an event that the stop wait
// serves, so that the count ends cut short by the stop.
inline void Release() {
  const std::lock_guard lock(gate);
  released = true;
  gateMoved.notify_all();
}

inline void CountReaderScan(const std::string&, std::int64_t) {
  ++readerScans;
}

// Holds the count of the next run with `options` and counts its readers'
// scans; the destructor lets the count go, also after a failure, and lets
// later runs count as usual.
class Hold {
 public:
  explicit Hold(RunOptions& options) : options_(options) {
    countHeld = false;
    readerScans = 0;
    releasedAfterTheStop = false;
    {
      const std::lock_guard lock(gate);
      released = false;
    }
    options_.hooks.beforeCountBeside = HoldUntilReleased;
    options_.hooks.afterReaderScan = CountReaderScan;
  }
  ~Hold() {
    Release();
    options_.hooks.beforeCountBeside = nullptr;
    options_.hooks.afterReaderScan = nullptr;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  RunOptions& options_;
};

}  // namespace held_count
