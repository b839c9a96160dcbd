// How long a stop takes in the window: Return while the run counts and while
// it searches, until the start/stop button says "Suche starten" again and the
// worker has ended. The run searches a real tree (default /usr/share, under
// Wine Z:\usr\share) for a term that occurs nowhere, so the stop finds the
// walk in its listing and no rows to load.
//
// A first run goes to its end unmeasured: it warms the cache and tells when
// the first progress text appears, which the count pass always ends before.
// Then the rounds alternate: one stops a while after the first progress text
// (searching) and times that text anew, one stops halfway to it (counting). While a stop waits, a
// helper thread posts a probe to the window thread every millisecond; the
// probes see when the walks have ended (the text "Varimo by Tolbrek - Lade")
// and when the results are loaded (the count text), so the stop splits into
// the walks' wind-down, the loading and the worker's end. Under Wine the probes
// keep the window thread awake and shorten the stop; --no-probes gives the
// time of a plain Return.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/gui_bench_window.h"
#include "platform/toolkit/ui_event.h"
#include "platform/toolkit/window_ops.h"
#include "texts/fixed_texts.h"
#include "window/controls.h"
#include "window/main_loop.h"
#include "window/query_fields.h"
#include "window/search_control.h"

#ifdef _WIN32
#include "platform/system/windows/wide_text.h"
#else
#include "platform/toolkit/qt/window.h"
#endif

namespace {

#ifdef _WIN32
constexpr char kDefaultRoot[] = "Z:\\usr\\share";
#else
constexpr char kDefaultRoot[] = "/usr/share";
#endif
constexpr auto kProbeEvery = std::chrono::milliseconds(1);

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// A status field's text as shown, without the tabs that place it.
std::string StatusText(int field) {
#ifdef _WIN32
  int flags = 0;
  std::string text = Utf8Of(StatusFieldText(field, flags));
#else
  std::string text = StatusFieldText(field).toStdString();
#endif
  text.erase(std::remove(text.begin(), text.end(), '\t'), text.end());
  return text;
}

bool EndsWith(const std::string& text, const char* tail) {
  const std::size_t length = std::strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

bool IsCounting() {
  return StatusText(kMessageField) == kPreparingText && StatusText(kProgressField).empty();
}

bool ShowsProgress() {
  return StatusText(kProgressField).find('%') != std::string::npos;
}

// Serves the window as the event loop does until `done` or `limit` has passed;
// false on the time-out.
bool ServeUntil(const std::function<bool()>& done, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) {
      return false;
    }
    DispatchEvent(WindowSearch(), WaitEvent(5));
  }
  return true;
}

void ServeFor(Clock::duration span) {
  const Clock::time_point end = Clock::now() + span;
  ServeUntil([end] { return Clock::now() >= end; }, span + std::chrono::seconds(1));
}

bool HasEnded() {
  return !WindowSearch().IsWorkerRunning() && GetControlText(StartButton) == kStartCaption;
}

void PressReturn() {
  DispatchEvent(WindowSearch(), {.kind = MenuEvent, .item = StartShortcut});
}

// One stop, in milliseconds from Return; the steps are -1 when no probe saw them.
struct StopTimes {
  double total = 0;
  double walksEnded = -1;  // "Lade" shown: both walks are over
  double loaded = -1;      // the count text shown: the rows are in the list
};

// Presses Return on a running search and times it until the run has ended.
StopTimes TimeStop(bool probe) {
  StopTimes times;
  std::deque<std::function<void()>> probes;  // each must live until served
  std::atomic<bool> probing{probe};
  const Clock::time_point start = Clock::now();
  const auto look = [&times, start] {
    const double at = Milliseconds(Clock::now() - start);
    const std::string message = StatusText(kMessageField);
    if (times.walksEnded < 0 && message == kLoadingText) {
      times.walksEnded = at;
    }
    if (times.loaded < 0 && EndsWith(message, kFilesWithMatchesText)) {
      times.loaded = at;
      if (times.walksEnded < 0) {
        times.walksEnded = at;
      }
    }
  };
  std::thread poster([&] {
    while (probing.load()) {
      probes.emplace_back(look);
      PostToWindowThread(probes.back());
      std::this_thread::sleep_for(kProbeEvery);
    }
  });
  PressReturn();
  while (!HasEnded()) {
    DispatchEvent(WindowSearch(), WaitEvent(5));
  }
  times.total = Milliseconds(Clock::now() - start);
  probing.store(false);
  poster.join();
  while (WaitEvent(0).kind != kNoEvent) {
  }
  return times;
}

struct Phase {
  const char* name;
  std::vector<StopTimes> stops;
};

double Median(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintPhase(const Phase& phase) {
  std::vector<double> totals, walks, loads, ends;
  for (const StopTimes& t : phase.stops) {
    totals.push_back(t.total);
    if (t.walksEnded >= 0 && t.loaded >= 0) {
      walks.push_back(t.walksEnded);
      loads.push_back(t.loaded - t.walksEnded);
      ends.push_back(t.total - t.loaded);
    }
  }
  if (totals.empty()) {
    std::printf("stop while %s: no round\n", phase.name);
    return;
  }
  std::printf("stop while %s, Return to \"%s\": median %.1f ms, worst %.1f ms (%zu rounds)\n",
              phase.name, kStartCaption, Median(totals),
              *std::max_element(totals.begin(), totals.end()), totals.size());
  if (!walks.empty()) {
    std::printf(
        "  medians of its steps: walks end %.1f ms, loading %.1f ms, worker's end and caption "
        "%.1f ms\n",
        Median(walks), Median(loads), Median(ends));
  }
}

struct Options {
  std::string root = kDefaultRoot;
  std::string terms = "zqxjkv";
  int rounds = 7;
  double countWaitMs = -1;   // default: half the time to the first progress text
  double searchWaitMs = -1;  // default: a third of the search pass after it
  bool probe = true;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--rounds" && hasValue) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--root" && hasValue) {
      options.root = argv[++i];
    } else if (arg == "--terms" && hasValue) {
      options.terms = argv[++i];
    } else if (arg == "--count-wait" && hasValue) {
      options.countWaitMs = std::atof(argv[++i]);
    } else if (arg == "--search-wait" && hasValue) {
      options.searchWaitMs = std::atof(argv[++i]);
    } else if (arg == "--no-probes") {
      options.probe = false;
    } else {
      std::fprintf(stderr,
                   "usage: gui_stop_bench [--rounds N] [--root DIR] [--terms TERMS] "
                   "[--count-wait MS] [--search-wait MS] [--no-probes]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options) || !OpenBenchWindow()) {
    return 2;
  }
  SetControlText(TermField, options.terms);
  SetControlText(TypesField, "");
  SetControlText(PathField, options.root);
  while (WaitEvent(0).kind != kNoEvent) {
  }
  WindowSearch().RebuildQuery();

  // The unmeasured run to its end.
  const Clock::time_point start = Clock::now();
  PressReturn();
  if (!ServeUntil(ShowsProgress, std::chrono::minutes(5))) {
    std::fprintf(stderr, "no progress text within 5 minutes\n");
    return 1;
  }
  const double firstProgressMs = Milliseconds(Clock::now() - start);
  ServeUntil(HasEnded, std::chrono::minutes(30));
  const double runMs = Milliseconds(Clock::now() - start);
  std::printf("search of %s for '%s' to its end: %.0f ms, first progress text after %.0f ms\n",
              options.root.c_str(), options.terms.c_str(), runMs, firstProgressMs);
  // The count pass is measured again in every searching round: the first run
  // may have waited for the disk.
  double toProgressMs = firstProgressMs;
  const double searchWaitMs =
      options.searchWaitMs >= 0 ? options.searchWaitMs : (runMs - firstProgressMs) / 3;
  const auto countWait = [&options, &toProgressMs] {
    return options.countWaitMs >= 0 ? options.countWaitMs : toProgressMs / 2;
  };
  std::printf(
      "stops half the time to the first progress text after Return (counting; %s) and "
      "%.0f ms after the first progress text (searching)\n",
      options.countWaitMs >= 0 ? "here fixed" : "measured anew each searching round", searchWaitMs);

  Phase counting{"counting", {}};
  Phase searching{"searching", {}};
  int missed = 0;
  for (int round = 0; round < 2 * options.rounds; ++round) {
    const bool count = round % 2 == 1;
    const Clock::time_point pressed = Clock::now();
    PressReturn();
    if (count) {
      ServeFor(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double, std::milli>(countWait())));
    } else {
      if (ServeUntil(ShowsProgress, std::chrono::minutes(5))) {
        toProgressMs = Milliseconds(Clock::now() - pressed);
      }
      ServeFor(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double, std::milli>(searchWaitMs)));
    }
    // The round counts only when the run is still in the pass it is meant for.
    const bool inPhase =
        WindowSearch().IsWorkerRunning() && (count ? IsCounting() : ShowsProgress());
    if (!inPhase) {
      ++missed;
      std::printf("round %d (%s): the run was not in that pass at the stop, left out\n",
                  round / 2 + 1, count ? "counting" : "searching");
      if (WindowSearch().IsWorkerRunning()) {
        TimeStop(false);
      } else {
        ServeUntil(HasEnded, std::chrono::minutes(30));
      }
      continue;
    }
    const StopTimes times = TimeStop(options.probe);
    std::printf("round %d (%s): %.1f ms", round / 2 + 1, count ? "counting" : "searching",
                times.total);
    if (times.walksEnded >= 0) {
      std::printf(", walks ended after %.1f ms", times.walksEnded);
    }
    if (times.loaded >= 0) {
      std::printf(", loaded after %.1f ms", times.loaded);
    }
    std::printf("\n");
    (count ? counting : searching).stops.push_back(times);
  }
  PrintPhase(counting);
  PrintPhase(searching);
  WindowSearch().EndSearches();
  StopWindowToolkit();
  return missed > options.rounds ? 1 : 0;
}
