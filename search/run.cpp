#include "search/run.h"

#include "platform/paths.h"
#include "platform/window_ops.h"
#include "search/block_scanner.h"
#include "search/query.h"
#include "search/stop_request.h"
#include "search/text_rules.h"
#include "search/walk.h"
#include "window/controls.h"
#include "window/fixed_texts.h"

SearchCounters Counters;
std::vector<ResultRecord> ResultList;

namespace {

bool PassesQueryTypes(std::string_view name) {
  // One buffer for every file's folded extension.
  thread_local std::string extension;
  FoldCaseUtf8Into(ExtensionOf(name), extension);
  return PassesTypeFilter(Query.FileTypes, extension);
}

void ShowMessage(int field, const std::string& text) {
  SetStatusText(StatusBar, field, text, kBorderlessLeft);
}

}  // namespace

void RunSearch() {
  Counters = SearchCounters();
  SetInputsDisabled(true);
  ShowMessage(kMessageField, kPreparingText);
  ShowMessage(kProgressField, "");
  CountPass(Query.RootPath);
  // Runs after a stop too: it winds down at once and the count text says so.
  SearchPass(Query.RootPath);
  ShowMessage(kProgressField, "");
  ShowMessage(kMessageField, kLoadingText);
  LoadResults();
  ShowMessage(kMessageField, DecimalText(Counters.FilesWithMatches) + kFilesWithMatchesText);
  SetControlText(StartButton, kStartCaption);
  SetInputsDisabled(false);
}

void CountPass(const std::string& rootPath) {
  WalkFolder(rootPath, {.perFile =
                            [](const std::string&, std::string_view name, const FolderListing&) {
                              if (PassesQueryTypes(name)) {
                                ++Counters.FilesToScan;
                              }
                            },
                        .folderEnd = nullptr});
}

void SearchPass(const std::string& rootPath) {
  BlockScanner scanner(Query.ContentTerms);
  WalkFolder(rootPath, {.perFile =
                            [&](const std::string& folder, std::string_view name,
                                const FolderListing& listing) {
                              if (!PassesQueryTypes(name)) {
                                return;
                              }
                              if (ScanFile(folder, name, listing, scanner) == 1) {
                                ++Counters.FilesWithMatches;
                              }
                              ++Counters.FilesScanned;
                            },
                        .folderEnd = ReportProgress});
}

int ScanFile(const std::string& folder, std::string_view name, const FolderListing& listing,
             BlockScanner& scanner) {
  ReadOnlyFile file;
  if (!file.OpenEntry(listing)) {
    return 0;
  }
  // 64-bit: a file of a few GiB can hold more than 2^31 lines.
  const std::int64_t lineNumber = scanner.FirstMatchingLine(file);
  if (lineNumber == 0) {
    return 0;
  }
  // The path is made only for a result, the one place that needs it.
  ResultList.push_back({JoinPath(folder, name), DecimalText(lineNumber)});
  return 1;
}

void ReportProgress(const std::string& folder) {
  if (Counters.FilesScanned < Counters.NextProgressMark) {
    return;
  }
  Counters.NextProgressMark = Counters.FilesScanned + kFilesPerProgressReport;
  ShowMessage(kMessageField, folder);
  if (Counters.FilesToScan > 0) {
    const std::int64_t percent =
        static_cast<std::int64_t>(Counters.FilesScanned) * 100 / Counters.FilesToScan;
    SetStatusText(StatusBar, kProgressField, DecimalText(percent) + "%", kBorderlessCentred);
  }
}

void LoadResults() {
  ClearRows(ResultView);
  for (const ResultRecord& record : ResultList) {
    AddRow(ResultView, {record.path, record.lineNumber});
  }
  ResultList = {};
}

void SetInputsDisabled(bool disabled) {
  for (int control : {TermField, PathField, TypesField, ChooseButton}) {
    DisableControl(control, disabled ? 1 : 0);
  }
}
