// How long the worker takes to load 100,000 results into the window's list,
// the window thread serving it as the event loop does.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/gui_bench_window.h"
#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/worker_thread.h"
#include "search/run.h"
#include "window/controls.h"
#include "window/run_view.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 7;

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main() {
  if (!OpenBenchWindow()) {
    return 1;
  }
  std::vector<double> loads;
  double longestServe = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kRows; ++i) {
      WindowSearch().View().Rows().push_back({"/usr/share/doc/package-" + std::to_string(i % 977) +
                                                  "/examples/some file name " + std::to_string(i) +
                                                  ".txt",
                                              std::to_string(i % 5000 + 1)});
    }
    const Clock::time_point start = Clock::now();
    WorkerThread worker([] { WindowSearch().View().LoadResults(); });
    while (!worker.HasEnded()) {
      const Clock::time_point before = Clock::now();
      WaitEvent(25);
      longestServe = std::max(longestServe, Milliseconds(Clock::now() - before));
    }
    loads.push_back(Milliseconds(Clock::now() - start));
    if (RowCount(ResultView) != kRows) {
      std::fprintf(stderr, "expected %d rows, found %d\n", kRows, RowCount(ResultView));
      return 1;
    }
  }
  std::sort(loads.begin(), loads.end());
  std::printf("loading %d rows into the list: median %.1f ms, best %.1f ms, worst %.1f ms\n", kRows,
              loads[kRounds / 2], loads.front(), loads.back());
  std::printf("longest single wait of the window thread while loading: %.1f ms\n", longestServe);
  StopWindowToolkit();
  return 0;
}
