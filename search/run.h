#pragma once
// A search run, the body of the search worker: a count pass and a search pass
// over the tree below the root, progress in the status bar, and at the end the
// results in the list and their count.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.h"
#include "search/block_scanner.h"

struct SearchCounters {
  std::int32_t FilesToScan = 0;
  std::int32_t FilesScanned = 0;
  std::int32_t NextProgressMark = 0;
  std::int32_t FilesWithMatches = 0;
};

// One file with a match: its path as the walk formed it and the decimal number
// of its first matching line. Kept apart, since a path may hold a line feed.
struct ResultRecord {
  std::string path;
  std::string lineNumber;
  bool operator==(const ResultRecord&) const = default;
};

// Both belong to the search worker while it runs.
extern SearchCounters Counters;
extern std::vector<ResultRecord> ResultList;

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

// Whether the count pass of RunSearch runs beside the search pass, on a
// thread of its own, where it can. Front ends leave it on; tests turn it off
// to compare with the count run first.
extern bool CountBesideTheSearch;
// Called on the count's own thread before it walks; for tests, which hold the
// count back to make the search pass run ahead of it.
extern void (*BeforeCountBeside)();

// Takes each row of a run as soon as the search pass finds it, in walk order.
using RowSink = std::function<void(ResultRecord)>;

// The whole run: reads Query, heeds StopRequested, speaks to the window only
// through the window operations. The rows are kept in ResultList and shown
// all at once at the end.
void RunSearch();
// The same run for a front end that passes each row on at once and keeps no
// list: the rows go to `sink`. The files are counted only when
// `withPercentages`, as the percentage is all the count is for.
void RunStreamedSearch(const RowSink& sink, bool withPercentages);

// Sets Counters.FilesToScan to the number of files below the root that pass
// the query's types; CountFiles answers it, on any thread.
void CountPass(const std::string& rootPath);
std::int32_t CountFiles(const std::string& rootPath);
// The search pass with readers beside the worker, or with the worker alone.
void SearchPass(const std::string& rootPath, const RowSink& sink);
void ScanOnTheWorker(const std::string& rootPath, const RowSink& sink);
// 1 when the file has a matching line and its row went to `sink`, else 0.
// `listing` stands at the file's entry in its folder.
int ScanFile(const std::string& folder, std::string_view name, const FolderListing& listing,
             BlockScanner& scanner, const RowSink& sink);
// At a folder end: shows the progress when it is due.
void ReportProgress(const std::string& folder);
// When the progress is due, sets the next mark and answers yes; the caller
// then shows it with ShowProgress.
bool TakeProgressMark();
// The folder being searched and the share of the files scanned so far; while
// the count runs beside the search pass, once it is known.
void ShowProgress(const std::string& folder, std::int32_t filesScanned);
void LoadResults();
void SetInputsDisabled(bool disabled);
