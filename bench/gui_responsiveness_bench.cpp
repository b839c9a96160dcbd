// How long the window thread keeps an event waiting while a search runs: a
// helper thread posts a call to the window thread every few milliseconds, and
// each call measures how late it is served. The run searches a real tree
// (default /usr/share, under Wine Z:\usr\share) for a common word, so the
// list gets many rows too.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "bench/gui_bench_window.h"
#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "window/controls.h"
#include "window/main_loop.h"
#include "window/query_fields.h"
#include "window/search_control.h"

namespace {

constexpr auto kPostEvery = std::chrono::milliseconds(5);
constexpr int kEventWaitMs = 25;
#ifdef _WIN32
constexpr char kDefaultRoot[] = "Z:\\usr\\share";
#else
constexpr char kDefaultRoot[] = "/usr/share";
#endif

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : kDefaultRoot;
  const std::string terms = argc > 2 ? argv[2] : "the";
  if (!OpenBenchWindow()) {
    return 1;
  }
  SetControlText(TermField, terms);
  SetControlText(PathField, root);
  while (WaitEvent(0).kind != kNoEvent) {
  }
  WindowSearch().RebuildQuery();

  std::vector<double> delays;
  // Every call posted stays here until the end: each must live until served.
  std::deque<std::function<void()>> calls;
  std::atomic<bool> running{true};
  std::thread poster([&] {
    while (running.load()) {
      const Clock::time_point posted = Clock::now();
      calls.emplace_back(
          [&delays, posted] { delays.push_back(Milliseconds(Clock::now() - posted)); });
      PostToWindowThread(calls.back());
      std::this_thread::sleep_for(kPostEvery);
    }
  });

  const Clock::time_point start = Clock::now();
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
  while (WindowSearch().IsWorkerRunning()) {
    DispatchEvent(WindowSearch(), WaitEvent(kEventWaitMs));
  }
  const double runMs = Milliseconds(Clock::now() - start);
  running.store(false);
  poster.join();
  while (WaitEvent(0).kind != kNoEvent) {
  }

  std::sort(delays.begin(), delays.end());
  const auto percentile = [&delays](double p) {
    return delays[std::min(delays.size() - 1, static_cast<std::size_t>(p * delays.size()))];
  };
  std::printf("search of %s for '%s': %.0f ms, %d rows\n", root.c_str(), terms.c_str(), runMs,
              RowCount(ResultView));
  std::printf("events posted to the window thread during the run: %zu\n", delays.size());
  std::printf("delay until served: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms\n",
              percentile(0.5), percentile(0.99), delays.back());
  WindowSearch().EndSearches();
  StopWindowToolkit();
  return 0;
}
