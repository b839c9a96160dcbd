/*
 * Each report of the run goes through Pass, which counts it as under way and drops it once the
 * stage is LetGoOf; LetGo moves the stage from Running to LetGoOf and then waits until no report
 * is under way. The Loading phase moves Running to Loading first, so a run that has begun to load
 * can no longer be let go.
 */
#include "search/run_link.h"

#include <utility>

#include "search/run.h"

std::shared_ptr<RunLink> RunLink::To(const SearchQuery& query, const RunOptions& options,
                                     RunReports frontEnd) {
  return std::make_shared<RunLink>(query, options, std::move(frontEnd));
}

RunLink::RunLink(const SearchQuery& query, const RunOptions& options, RunReports frontEnd)
    : query_(query),
      options_(options),
      frontEnd_(std::move(frontEnd)),
      reports_{
          .phase =
              [this](RunPhase phase) {
                if (phase == RunPhase::Loading) {
                  Stage running = Running;
                  // This fails only if LetGo already won; the Loading phase is then dropped.
                  if (!stage_.compare_exchange_strong(running, Loading)) {
                    return;  // let go of
                  }
                }
                Pass([&] { frontEnd_.phase(phase); });
              },
          .progress =
              [this](const std::string& folder, std::int32_t scanned, std::int32_t counted) {
                Pass([&] { frontEnd_.progress(folder, scanned, counted); });
              },
          .row =
              [this](ResultRecord row) {
                Pass([&] {
                  frontEnd_.row(std::move(row));
                  // Counted only after the front end took the row, so a row that throws is not
                  // counted.
                  ++rows_;
                });
              },
          .ended = [this](const RunEnd& end) { Pass([&] { frontEnd_.ended(end); }); },
      } {}

template <typename Report>
void RunLink::Pass(const Report& report) {
  // Counted before the stage is read, and the front end sets the stage before
  // it reads the count: one of the two always sees the other.
  ++reportsUnderWay_;
  if (stage_.load() != LetGoOf) {
    try {
      report();
    } catch (...) {
      // Keeps the count balanced on a throw, or LetGo would wait for ever.
      --reportsUnderWay_;
      throw;
    }
  }
  --reportsUnderWay_;
}

void RunLink::Run() {
  RunSearch(query_, options_, reports_, state_);
}

bool RunLink::LetGo(const std::function<void()>& meanwhile) {
  Stage running = Running;
  if (!stage_.compare_exchange_strong(running, LetGoOf)) {
    return false;
  }
  state_.letGo.store(true);
  // A report that read the stage before the store may still be reaching the front end.
  while (reportsUnderWay_.load() != 0) {
    meanwhile();
  }
  return true;
}
