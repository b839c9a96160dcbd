// A run held in a call that never returns, as on a dead share, stood in for by
// the test seams: its front end lets it go after a stop. What it showed, the
// next run, and the held thread's end once its call returns.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/system/thread.h"
#include "search/query.h"
#include "search/reader_pool.h"
#include "search/run.h"
#include "search/run_link.h"
#include "tests/fixture_tree.h"
#include "tests/recorded_run.h"

namespace {

// Holds the `visit`th call at one path until released.
class HeldCall {
 public:
  HeldCall(std::string path, int visit) : path_(std::move(path)), visit_(visit) {}

  void Arrive(const std::string& path) {
    std::unique_lock lock(mutex_);
    if (path != path_ || ++visits_ != visit_) {
      return;
    }
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitUntilReached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const std::string path_;
  const int visit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int visits_ = 0;
  bool reached_ = false;
  bool released_ = false;
};

// The reports of a run on a thread of its own, as a front end gets them.
class ReportsSoFar {
 public:
  RunReports Recorder() {
    const auto record = [this](Report report) {
      const std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
      changed_.notify_all();
    };
    return {
        .phase = [record](RunPhase phase) { record(PhaseReport(phase)); },
        .progress = [record](const std::string& folder, std::int32_t scanned,
                             std::int32_t counted) { record(Progress(folder, scanned, counted)); },
        .row = [record](ResultRecord row) { record(Row(row.path, row.lineNumber)); },
        .ended =
            [record](const RunEnd& end) {
              record(End(end.filesWithMatches, end.stopped, end.shortage));
            }};
  }
  void WaitForRows(std::size_t rows) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return RowsOf(reports_).size() >= rows; });
  }
  Reports Now() {
    const std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Reports reports_;
};

struct HeldCase {
  const char* name;
  int readers;       // RunOptions::readerThreads
  bool countBeside;  // RunOptions::countBeside
  bool heldListing;  // a folder's listing, else a file's read
  int visit;         // which call at the path is held
  bool rowsBefore;   // the rows before the held path are shown, else none
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

using LetGoTest = ::testing::TestWithParam<HeldCase>;

TEST_P(LetGoTest, AHeldRunIsLetGoWithTheRowsBeforeTheHeldCallAndTheNextRunIsWhole) {
  const HeldCase& c = GetParam();
  FixtureTree tree;
  for (int file = 0; file < 40; ++file) {
    tree.File((file < 10 ? "f0" : "f") + std::to_string(file), "eins\nTreffer\n");
  }
  tree.File("sub/a", "Treffer\n");
  tree.File("sub/b", "Treffer\n");
  RunOptions options;
  options.readerThreads = c.readers;
  options.countBeside = c.countBeside;

  // Every file matches, so the rows of a whole run are the walk's order.
  const Reports whole = RowsOf(RecordRun("treffer", "", tree.root(), {}, options));
  ASSERT_EQ(whole.size(), 42u);
  std::size_t heldAt = 0;
  std::string heldPath;
  if (c.heldListing) {
    heldPath = tree.Path("sub");
    while (whole[heldAt].text.rfind(heldPath, 0) != 0) {
      ++heldAt;
    }
  } else {
    heldAt = 25;
    heldPath = whole[heldAt].text;
  }
  const Reports rowsBefore(whole.begin(), whole.begin() + (c.rowsBefore ? heldAt : 0));

  HeldCall held(heldPath, c.visit);
  const auto arrive = [&held](const std::string& path) { held.Arrive(path); };
  (c.heldListing ? options.hooks.beforeFolderListed : options.hooks.beforeFileScan) = arrive;
  // The count beside ends only once the search waits for the held call: what
  // it held meanwhile must still reach the front end.
  options.hooks.beforeCountBeside = [&held] { held.WaitUntilReached(); };
  ReportsSoFar shown;
  const auto link = RunLink::To(MakeQuery("treffer", "", tree.root()), options, shown.Recorder());
  Thread run(256 * 1024, [link] { link->Run(); });
  ASSERT_TRUE(run.Started());
  held.WaitUntilReached();
  // What one thread would have shown by now has reached the front end, also
  // what the count beside held while the search waits for the held file.
  shown.WaitForRows(rowsBefore.size());

  link->RequestStop();
  ASSERT_TRUE(link->LetGo([] {}));
  const Reports atTheLetGo = shown.Now();
  EXPECT_EQ(RowsOf(atTheLetGo), rowsBefore);
  EXPECT_EQ(link->RowsReported(), static_cast<std::int32_t>(rowsBefore.size()));
  EXPECT_EQ(EndOf(atTheLetGo), Report{}) << "the front end shows the end itself";

  // The next run, while the first is still held, is whole.
  EXPECT_EQ(RowsOf(RecordRun("treffer", "", tree.root(), {}, options)), whole);

  // Once its call returns the held run winds down, and nothing of it reaches
  // the front end any more.
  held.Release();
  { Thread ended = std::move(run); }
  EXPECT_EQ(shown.Now(), atTheLetGo);
  EXPECT_EQ(RunningReaders(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    HeldCalls, LetGoTest,
    ::testing::Values(
        HeldCase{"FileOnAReaderWithTheCountBeside", kReadersAsNeeded, true, false, 1, true},
        HeldCase{"FileOnTwoReadersCountedFirst", 2, false, false, 1, true},
        HeldCase{"FileOnTheWorkerAlone", 1, false, false, 1, true},
        HeldCase{"ListingInTheSearchWalkOfTheWorkerAlone", 1, false, true, 2, true},
        // The walk has a thread of its own: the worker passes on
        // the answers of the files before the held listing.
        HeldCase{"ListingInTheSearchWalkOfTwoReadersCountedFirst", 2, false, true, 2, true},
        HeldCase{"ListingInTheSearchWalkOfEightReadersCountedFirst", 8, false, true, 2, true},
        HeldCase{"ListingInTheSearchWalkOfTwoReadersWithTheCountBeside", 2, true, true, 1, true},
        HeldCase{"ListingInTheSearchWalkOfReadersAsNeededWithTheCountBeside", kReadersAsNeeded,
                 true, true, 1, true},
        HeldCase{"ListingInTheCountWalk", kReadersAsNeeded, false, true, 1, false}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

}  // namespace
