#pragma once
// A search run: a count pass and a search pass over the tree below the
// query's root. The run reports what happens to the front end that started
// it, which shows it: the window, or varimo-cli.

#include <cstdint>
#include <functional>
#include <string>

#include "search/stop_request.h"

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

// The threads that read and scan files beside the worker during the search
// pass; with 1 the worker scans each file itself. Front ends may set it before
// a run; it starts as kReadersAsNeeded.
extern int ReaderThreads;
// A reader per processor, and up to kReadersForAColdDisk once files keep
// waiting for the disk. Measured on a 2-core machine: on a cold disk, eight
// reads in flight took a search of /usr/share from 8.3 s (the worker alone)
// to 2.5-2.8 s, and more readers gained nothing; on a warm cache two were as
// fast or up to 5 % faster than eight, which only take turns on the
// processors.
inline constexpr int kReadersAsNeeded = 0;
inline constexpr int kReadersForAColdDisk = 8;
inline constexpr int kMostReaderThreads = 64;

// Whether the count runs beside the search pass, on a thread of its own,
// where it can. Front ends leave it on; tests turn it off to compare with the
// count run first.
extern bool CountBesideTheSearch;
// Called on the count's own thread before it walks; for tests, which hold the
// count back to make the search pass run ahead of it.
extern void (*BeforeCountBeside)();

// Runs under way now, also those let go by their front ends: none once every
// run has ended.
int RunsUnderWay();

// A test seam, called on whichever thread is about to read a file of the
// search pass, with the file's path: a test holds it there as a dead share
// would.
extern void (*BeforeFileScan)(const std::string& path);

// The whole run over Query, heeding StopRequested. The files are counted only
// `withCount`, as the progress's share is all the count is for. Every thread
// of the run works for `state`, which outlives the run; the first form gives
// it a state of its own.
void RunSearch(const RunReports& reports, bool withCount);
void RunSearch(const RunReports& reports, bool withCount, RunState& state);
