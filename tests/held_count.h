#pragma once
// For window tests of a stop while the files are still counted: the count
// beside the search pass is held back until a stop is requested, while the
// readers scan on and find their rows.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "search/reader_pool.h"
#include "search/run.h"
#include "search/stop_request.h"

namespace held_count {

inline std::atomic<bool> countHeld{false};
inline std::atomic<int> readerScans{0};

// On the count's thread: waits for the stop, so the count is cut short by it.
inline void HoldUntilAStop() {
  countHeld = true;
  while (StopRequested.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline void CountReaderScan(const std::string&, std::int64_t) {
  ++readerScans;
}

// Holds the count of the next run and counts its readers' scans; the
// destructor lets later runs count as usual.
class Hold {
 public:
  Hold() {
    countHeld = false;
    readerScans = 0;
    BeforeCountBeside = HoldUntilAStop;
    AfterReaderScan = CountReaderScan;
  }
  ~Hold() {
    BeforeCountBeside = nullptr;
    AfterReaderScan = nullptr;
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace held_count
