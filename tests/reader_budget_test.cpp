/*
 * Checks how ReaderBudgetFor splits a room of handles into readers, files in flight, files per
 * batch and files per wake. It does this through a table of cases and through a sweep over 1 to 16
 * readers and rooms of 0 to 3000 handles. The sweep checks that the handles the budget can hold
 * never exceed the room. Without a limit, the total must equal MostHandlesOfReaders.
 */
#include "search/reader_budget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ReaderBudgetTest, ByReadersAndHandles) {
  const struct Case {
    const char* meaning;
    int readers;
    std::size_t room;
    int readersUsed;
    std::size_t filesInFlight;
    std::size_t filesPerBatch;
    std::uint64_t filesPerWake;
  } cases[] = {
      {"no limit: every reader, full batches", 8, SIZE_MAX, 8, 1024, 32, 64},
      {"one reader, no limit", 1, SIZE_MAX, 1, 128, 32, 64},
      {"no handle to spare: the worker alone", 8, 0, 0, 0, 1, 1},
      {"one handle is too few for a reader and its file", 8, 1, 0, 0, 1, 1},
      {"two handles: one reader with one file in flight", 8, 2, 1, 1, 1, 1},
      {"readers halved to the room, places take the rest, no batch", 16, 20, 10, 10, 1, 5},
      {"room for places but not for batches", 4, 520, 4, 512, 1, 64},
      {"batches as large as the handles left allow", 4, 700, 4, 512, 22, 64},
      {"batches capped", 4, 1000, 4, 512, 32, 64},
      {"no reader asked for", 0, SIZE_MAX, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // For example, 16 readers in a room of 20 get 10 readers and 10 files in flight, batches of 1
    // and 5 files per wake.
    const ReaderBudget budget = ReaderBudgetFor(c.readers, c.room);
    EXPECT_EQ(budget.readers, c.readersUsed) << c.meaning;
    EXPECT_EQ(budget.filesInFlight, c.filesInFlight) << c.meaning;
    EXPECT_EQ(budget.filesPerBatch, c.filesPerBatch) << c.meaning;
    EXPECT_EQ(budget.filesPerWake, c.filesPerWake) << c.meaning;
    // Files are open exactly when there is at least one reader.
    EXPECT_EQ(budget.openFiles == 0, budget.readers == 0) << c.meaning;
  }
}

TEST(ReaderBudgetTest, NeverMoreHandlesThanTheRoom) {
  for (int readers = 1; readers <= 16; ++readers) {
    for (std::size_t room = 0; room <= 3000; ++room) {
      const ReaderBudget budget = ReaderBudgetFor(readers, room);
      if (budget.readers == 0) {
        // A budget with no reader is allowed only when the room is under 2 handles.
        EXPECT_LT(room, 2u);
        continue;
      }
      const auto used = static_cast<std::size_t>(budget.readers);
      // Each file in flight holds a handle, each reader one while it opens;
      // a batch its files, as many until they are closed, and one of its own.
      const std::size_t handles =
          budget.filesInFlight +
          used * (budget.filesPerBatch > 1 ? 2 * budget.filesPerBatch + 2 : 1);
      ASSERT_LE(handles, room) << readers << " readers, room " << room;
      ASSERT_GE(budget.filesInFlight, used) << "a file in flight for each reader";
    }
    // With handles to spare, a pool holds what MostHandlesOfReaders says.
    const ReaderBudget plenty = ReaderBudgetFor(readers, SIZE_MAX);
    EXPECT_EQ(
        plenty.filesInFlight + static_cast<std::size_t>(readers) * (2 * plenty.filesPerBatch + 2),
        MostHandlesOfReaders(readers));
  }
}

}  // namespace
