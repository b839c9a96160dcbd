#include "cli/search_thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/system/thread.h"
#include "search/run_link.h"

namespace {

// As the window's worker: the deepest call of a run takes a few KiB.
constexpr std::size_t kRunStackBytes = 256 * 1024;
// How often the wait looks for a stop that is wanted.
constexpr auto kStopLookMs = std::chrono::milliseconds(10);

struct RunEnded {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<RunEnd> end;
  bool threadDone = false;  // the run's thread has left the run
};

}  // namespace

SearchOutcome SearchOnAThread(const SearchQuery& query, const RunOptions& options,
                              RunReports reports, const std::function<bool()>& stopWanted) {
  auto ended = std::make_shared<RunEnded>();
  reports.ended = [ended](const RunEnd& end) {
    const std::lock_guard<std::mutex> lock(ended->mutex);
    ended->end = end;
    ended->ended.notify_all();
  };
  // A report looks too whether a stop is wanted: a failed write stops the
  // run before its next file, and a run without a thread of its own, which
  // no wait looks after, stops at its next row or progress.
  auto toStop = std::make_shared<std::weak_ptr<RunLink>>();
  const auto stopIfWanted = [toStop, stopWanted] {
    if (stopWanted()) {
      if (const std::shared_ptr<RunLink> link = toStop->lock()) {
        link->RequestStop();
      }
    }
  };
  reports.row = [row = std::move(reports.row), stopIfWanted](ResultRecord record) {
    row(std::move(record));
    stopIfWanted();
  };
  reports.progress = [progress = std::move(reports.progress), stopIfWanted](
                         const std::string& folder, std::int32_t scanned, std::int32_t counted) {
    progress(folder, scanned, counted);
    stopIfWanted();
  };
  const std::shared_ptr<RunLink> link = RunLink::To(query, options, std::move(reports));
  *toStop = link;
  // A request that came before the run began stops it before its first file.
  if (stopWanted()) {
    link->RequestStop();
  }
  Thread thread(kRunStackBytes, [link, ended] {
    link->Run();
    const std::lock_guard<std::mutex> lock(ended->mutex);
    ended->threadDone = true;
    ended->ended.notify_all();
  });
  if (!thread.Started()) {
    link->Run();  // no thread to be had: the run goes on here
    return {.end = ended->end.value_or(RunEnd{}), .letGo = false, .waitForTheRun = nullptr};
  }
  std::unique_lock<std::mutex> lock(ended->mutex);
  std::optional<std::chrono::steady_clock::time_point> letGoAt;
  while (!ended->end) {
    if (!letGoAt && stopWanted()) {
      link->RequestStop();
      link->Nudge();
      letGoAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopGraceMs);
    }
    if (letGoAt && std::chrono::steady_clock::now() >= *letGoAt) {
      lock.unlock();
      if (link->LetGo([] { std::this_thread::yield(); })) {
        auto left = std::make_shared<Thread>(std::move(thread));
        return {.end = {.filesWithMatches = link->RowsReported(),
                        .stopped = true,
                        .shortage = link->ShortageSoFar()},
                .letGo = true,
                .waitForTheRun = [ended, left](int mostMs) {
                  bool done = false;
                  {
                    std::unique_lock<std::mutex> wait(ended->mutex);
                    done = ended->ended.wait_for(wait, std::chrono::milliseconds(mostMs),
                                                 [&] { return ended->threadDone; });
                  }
                  if (done) {
                    // Its end is a moment away: no thread is left to be
                    // torn down by the process's end.
                    const Thread joined = std::move(*left);
                  } else {
                    left->LeaveRunning();
                  }
                }};
      }
      // The run is loading its rows and ends at once.
      lock.lock();
      ended->ended.wait(lock, [&] { return ended->end.has_value(); });
      break;
    }
    ended->ended.wait_for(lock, kStopLookMs);
  }
  return {.end = *ended->end, .letGo = false, .waitForTheRun = nullptr};
}
