#include "search/reader_budget.h"

#include <algorithm>

namespace {

// Room for the files behind a long one: while a reader spends milliseconds
// on a file of many MiB, the others go on with the files after it. With 16
// per reader they ran dry behind it and a core stood idle: /usr/share took
// 10 % longer. The paths and folder handles in flight stay a few hundred.
constexpr std::size_t kFilesInFlightPerReader = 128;
// The handles of the walk's own listings, with room to spare.
constexpr std::size_t kOpenFilesOfTheWalk = 64;

// Batches are as large as the handles left beside the files in flight allow,
// or single files.
std::size_t FilesPerBatch(int readers, std::size_t inFlight, std::size_t room) {
  if (readers == 0) {
    return 1;
  }
  const std::size_t taken = inFlight + static_cast<std::size_t>(readers);
  const std::size_t perReader =
      room > taken ? (room - taken) / static_cast<std::size_t>(readers) : 0;
  return std::clamp<std::size_t>(perReader > 0 ? (perReader - 1) / 2 : 0, 1, kMostFilesPerBatch);
}

}  // namespace

ReaderBudget ReaderBudgetFor(int readers, std::size_t handleRoom) {
  ReaderBudget budget;
  budget.readers =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(readers), handleRoom / 2));
  const auto count = static_cast<std::size_t>(budget.readers);
  budget.filesInFlight = std::min(count * kFilesInFlightPerReader, handleRoom - count);
  budget.filesPerWake = std::clamp<std::uint64_t>(budget.filesInFlight / 2, 1, kMostFilesPerWake);
  budget.filesPerBatch = FilesPerBatch(budget.readers, budget.filesInFlight, handleRoom);
  if (budget.readers > 0) {
    budget.openFiles = static_cast<int>(
        budget.filesInFlight + count * (2 * budget.filesPerBatch + 2) + kOpenFilesOfTheWalk);
  }
  return budget;
}

std::size_t MostHandlesOfReaders(int readers) {
  return static_cast<std::size_t>(readers) *
         (kFilesInFlightPerReader + 1 + 2 * kMostFilesPerBatch + 1);
}
