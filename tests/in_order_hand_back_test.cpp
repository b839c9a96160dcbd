#include "search/in_order_hand_back.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/paths.h"
#include "search/this_run.h"

namespace {

// Answers handed over by the walk itself, as it does for files it found in
// memory: no reader is needed to watch the line pass them on.
class InOrderHandBackTest : public ::testing::Test {
 protected:
  // The worker's side works for a run of its own, which a test stops.
  RunState run_;
  const WorkingForRun working_{run_};

  std::vector<std::string> rows_;
  std::vector<std::string> events_;
  InOrderHandBack handBack_{4, 1, [this](const std::string& path, std::int64_t lineNumber) {
                              rows_.push_back(path + ":" + std::to_string(lineNumber));
                              events_.push_back("row " + path);
                            }};
  const std::string a_ = JoinPath("d", "a");
  const std::string c_ = JoinPath("d", "c");

  void PassOnScanned() {
    while (handBack_.ScannedHead() != nullptr) {
      handBack_.PassOnHead();
    }
  }
};

TEST_F(InOrderHandBackTest, AnswersAndFollowUpsInTheOrderHandedOver) {
  handBack_.HandOver("d", "a", 3);
  handBack_.AfterFilesSoFar([this] { events_.push_back("after a"); });
  handBack_.HandOver("d", "b", 0);
  handBack_.HandOver("d", "c", 7);
  handBack_.AfterFilesSoFar([this] { events_.push_back("after c"); });
  EXPECT_TRUE(events_.empty()) << "nothing goes on before the worker passes it on";
  EXPECT_TRUE(handBack_.WaitForRoom());
  PassOnScanned();
  EXPECT_EQ(handBack_.InFlight(), 0u);
  EXPECT_EQ(events_, (std::vector<std::string>{"row " + a_, "after a", "row " + c_, "after c"}))
      << "no row for a file without a match";
  EXPECT_FALSE(handBack_.AllDone()) << "the walk goes on";
  handBack_.AfterFilesSoFar([this] { events_.push_back("none in flight"); });
  handBack_.EndOfTheWalk();
  handBack_.WaitUntilScanned(1);  // a follow-up due is news
  PassOnScanned();
  EXPECT_EQ(events_.back(), "none in flight");
  EXPECT_TRUE(handBack_.AllDone());
}

// A wake that came before the wait (the count beside has ended) passes on a
// follow-up that was the last news there could be: the wait ends then, as
// nothing more can come once the walk has ended.
TEST_F(InOrderHandBackTest, AWakeThatPassesOnTheLastNewsEndsTheWait) {
  handBack_.AfterFilesSoFar([this] { events_.push_back("progress"); });
  handBack_.EndOfTheWalk();
  handBack_.Wake();
  handBack_.WaitUntilScanned(1, [this] { PassOnScanned(); });
  EXPECT_EQ(events_, std::vector<std::string>{"progress"});
  EXPECT_TRUE(handBack_.AllDone());
}

// Once the walk has ended, the worker's batch wait ends with the head: a
// huge file met last must not hold back the row of the file before it.
TEST_F(InOrderHandBackTest, OnceTheWalkHasEndedABatchWaitEndsWithTheHead) {
  handBack_.HandOver("d", "a", std::nullopt);
  handBack_.HandOver("d", "huge", std::nullopt);
  handBack_.EndOfTheWalk();
  handBack_.HandBack(0, 1, false);
  handBack_.WaitUntilScanned(2, {}, 1);
  PassOnScanned();
  EXPECT_EQ(rows_, std::vector<std::string>{a_ + ":1"});
}

TEST_F(InOrderHandBackTest, RowsEndAtTheFirstFileNotSearchedWhole) {
  handBack_.HandOver("d", "a", 1);
  run_.StopRequested = 1;
  handBack_.HandOver("d", "cut", 0);    // the stop may have cut its scan short
  handBack_.HandOver("d", "later", 5);  // a match found ahead of it
  handBack_.HandOver("d", "unnumbered", 2);
  PassOnScanned();
  EXPECT_EQ(rows_, std::vector<std::string>{a_ + ":1"});
}

}  // namespace
