#pragma once
// What a run reports to the front end that started it, which shows it: the
// window, or varimo-cli.

#include <cstdint>
#include <functional>
#include <string>

#include "search/shortage.h"

// One file with a match: its path as the walk formed it and the decimal number
// of its first matching line. Kept apart, since a path may hold a line feed.
struct ResultRecord {
  std::string path;
  std::string lineNumber;
  bool operator==(const ResultRecord&) const = default;
};

enum class RunPhase : std::uint8_t {
  Counting,   // the run has begun: the files are being counted
  Searching,  // the search pass has begun; with the count beside it, at once
  Loading,    // both walks are over, every row has been reported
};

// How a run ended: the files with matches it reported, whether a stop was
// requested, and what ran short when the search is incomplete.
struct RunEnd {
  std::int32_t filesWithMatches = 0;
  bool stopped = false;
  Shortage shortage = Shortage::None;
  bool operator==(const RunEnd&) const = default;
};

// What a run reports, all on the thread that runs it: Counting, Searching,
// then progress and rows in walk order, Loading, and the end; a run stopped
// or short of something too. A report that throws std::bad_alloc makes the
// run short of memory.
struct RunReports {
  std::function<void(RunPhase)> phase;
  // At a folder end, once `kFilesPerProgressReport` more files have been
  // scanned: the folder, the files scanned, and the files counted (0 when
  // nothing was counted or nothing passed the types).
  std::function<void(const std::string& folder, std::int32_t scanned, std::int32_t counted)>
      progress;
  std::function<void(ResultRecord)> row;
  std::function<void(const RunEnd&)> ended;
};

// Files scanned between two progress reports.
inline constexpr std::int32_t kFilesPerProgressReport = 250;
