// What the window makes of the engine: the query from its fields, and a run's
// reports, scripted here as the engine makes them, as window operations,
// recorded by the headless window.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/system/paths.h"
#include "platform/toolkit/headless/headless_window.h"
#include "search/query.h"
#include "search/run_reports.h"
#include "tests/fixture_tree.h"
#include "texts/run_texts.h"
#include "window/controls.h"
#include "window/query_fields.h"
#include "window/run_view.h"

namespace {

using headless::WindowCall;
using Calls = std::vector<WindowCall>;
using Terms = std::vector<std::string>;

// These texts are written out here instead of being taken from fixed_texts.h, so a change to
// kPreparingText or kLoadingText makes these cases fail.
const std::string kPreparing = "Bereite Suche vor";
const std::string kLoading = "Varimo by Tolbrek - Lade";

// The form in which the headless window records SetStatusText on StatusBar. Messages default to
// kBorderlessLeft, while the progress share uses kBorderlessCentred.
WindowCall Status(int field, const std::string& text, int appearance = kBorderlessLeft) {
  return {"SetStatusText", StatusBar, field, appearance, text, {}};
}
// The state is 1 to disable and 0 to enable, matching the bool that SetInputsDisabled passes on.
WindowCall Disable(int control, int state) {
  return {"DisableControl", control, -1, state, "", {}};
}
// The path and the line number become the two cells of a ResultView row.
WindowCall AddedRow(const std::string& path, const std::string& line) {
  return {"AddRow", ResultView, -1, 0, "", {path, line}};
}
WindowCall ClearRowsCall() {
  return {"ClearRows", ResultView, -1, 0, "", {}};
}
WindowCall StartCaption() {
  return {"SetControlText", StartButton, -1, 0, "Suche starten", {}};
}

// The order follows SetInputsDisabled (term, path, types, choose), because the recorded calls are
// compared as a sequence.
Calls InputsDisabled(int state) {
  return {Disable(TermField, state), Disable(PathField, state), Disable(TypesField, state),
          Disable(ChooseButton, state)};
}

// Joins the expected call lists; `a` is taken by value and extended.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RunViewTest : public ::testing::Test {
 protected:
  // The headless window is reset on both sides of each case, so no rows or recording carry over
  // from one case to the next.
  void SetUp() override { headless::ResetWindow(); }
  void TearDown() override { headless::ResetWindow(); }

  // A run as the engine reports it: its phases, then `steps` (progress and
  // rows in walk order), the loading and the end; the window operations that
  // the view made of it.
  Calls Show(const std::function<void(const RunReports&)>& steps, const RunEnd& end) {
    // The reports are bound to view_, so reported rows gather there until the Loading phase.
    const RunReports reports = view_.Reports();
    // Recording starts before Counting, so that the disabling of the inputs is the first call
    // recorded.
    headless::StartRecording();
    reports.phase(RunPhase::Counting);
    reports.phase(RunPhase::Searching);
    steps(reports);
    reports.phase(RunPhase::Loading);
    reports.ended(end);
    return headless::RecordedCalls();
  }

  RunView view_;
};

TEST_F(RunViewTest, AWholeRunShowsItsPhasesAndThenItsRows) {
  // The rows are reported before the progress, yet they are added only after ClearRows in the
  // Loading phase. Progress for 3 of 3 shows "100%".
  const Calls expected = InputsDisabled(1) + Calls{Status(0, kPreparing), Status(1, "")} +
                         Calls{Status(0, "root"), Status(1, "100%", kBorderlessCentred)} +
                         Calls{Status(1, ""), Status(0, kLoading), ClearRowsCall()} +
                         Calls{AddedRow("root/b.txt", "1"), AddedRow("root/a.txt", "3")} +
                         Calls{Status(0, "2 Dateien mit Übereinstimmungen!"), StartCaption()} +
                         InputsDisabled(0);
  const Calls shown = Show(
      [](const RunReports& reports) {
        reports.row({"root/b.txt", "1"});
        reports.row({"root/a.txt", "3"});
        reports.progress("root", 3, 3);
      },
      {.filesWithMatches = 2});
  EXPECT_EQ(shown, expected) << "the rows wait for the loading, in the order reported";
  // LoadResults moves the gathered rows out of the view, so none are left afterwards.
  EXPECT_TRUE(view_.Rows().empty()) << "loaded and emptied";
}

TEST_F(RunViewTest, NothingToScanStillClearsTheOldRows) {
  // The old row is put straight into the list, to show that Loading clears it even when no row
  // arrives.
  AddRow(ResultView, {"old", "1"});
  const Calls expected = InputsDisabled(1) + Calls{Status(0, kPreparing), Status(1, "")} +
                         Calls{Status(0, "root")} +  // no file to scan: no percentage
                         Calls{Status(1, ""), Status(0, kLoading), ClearRowsCall()} +
                         Calls{Status(0, "0 Dateien mit Übereinstimmungen!"), StartCaption()} +
                         InputsDisabled(0);
  // When 0 files are counted, ShowProgress shows only the folder and sets no share.
  EXPECT_EQ(Show([](const RunReports& reports) { reports.progress("root", 0, 0); }, {}), expected);
  EXPECT_EQ(RowCount(ResultView), 0);
}

TEST_F(RunViewTest, AStoppedRunStillEndsInFull) {
  AddRow(ResultView, {"old", "1"});
  const Calls calls = Show([](const RunReports& reports) { reports.progress("root", 0, 1); },
                           {.filesWithMatches = 0, .stopped = true});
  EXPECT_EQ(RowCount(ResultView), 0);
  EXPECT_EQ(headless::StatusFieldText(0), "0 Dateien mit Übereinstimmungen!");
  // The last call re-enables ChooseButton, which is the last step of ShowEnd, so the stopped run
  // went through every step of its end.
  EXPECT_EQ(calls.back(), Disable(ChooseButton, 0));
}

// 249*100/1000 = 24 (24.9 truncated). 500/3 = 166, with no cap at 100. 2000000000*100 would
// overflow 32 bits but fits in 64, which gives 100%. With 0 counted there is no share.
TEST_F(RunViewTest, ProgressShowsTheFolderAndTheShareTruncatedIn64Bits) {
  const struct Case {
    std::int32_t scanned;
    std::int32_t counted;
    Calls shown;
  } cases[] = {
      {249, 1000, {Status(0, "dir"), Status(1, "24%", kBorderlessCentred)}},
      {5, 3, {Status(0, "dir"), Status(1, "166%", kBorderlessCentred)}},
      {2000000000, 2000000000, {Status(0, "dir"), Status(1, "100%", kBorderlessCentred)}},
      {7, 0, {Status(0, "dir")}},  // nothing counted: no share
  };
  for (const Case& c : cases) {
    // Recording restarts for each case, so every case's calls are compared on their own.
    headless::StartRecording();
    view_.Reports().progress("dir", c.scanned, c.counted);
    EXPECT_EQ(headless::RecordedCalls(), c.shown) << c.scanned << " of " << c.counted;
  }
}

// A shortage replaces the count text. A stopped run without a shortage still shows its count.
TEST_F(RunViewTest, TheEndSaysWhatRanShortInsteadOfTheCount) {
  const struct Case {
    RunEnd end;
    std::string text;
  } cases[] = {
      {{.filesWithMatches = 1}, "1 Dateien mit Übereinstimmungen!"},
      {{.filesWithMatches = 0, .stopped = true}, "0 Dateien mit Übereinstimmungen!"},
      {{.filesWithMatches = 3, .shortage = Shortage::FileHandles},
       "Suchlauf unvollständig - zu wenige Dateihandles"},
      {{.filesWithMatches = 3, .shortage = Shortage::Memory},
       "Suchlauf unvollständig - zu wenig Speicher"},
  };
  for (const Case& c : cases) {
    headless::StartRecording();
    view_.Reports().ended(c.end);
    const Calls shown = Calls{Status(0, c.text), StartCaption()} + InputsDisabled(0);
    EXPECT_EQ(headless::RecordedCalls(), shown) << c.text;
  }
}

TEST_F(RunViewTest, ARowWhosePathHoldsALineFeedIsAddedWhole) {
  const std::string path = "root/two\nlines.txt";
  // The line feed must not split the path: the result has to be one row with both of its cells
  // intact.
  Show([&path](const RunReports& reports) { reports.row({path, "1"}); }, {.filesWithMatches = 1});
  ASSERT_EQ(RowCount(ResultView), 1);
  EXPECT_EQ(RowText(ResultView, 0, 0), path);
  EXPECT_EQ(RowText(ResultView, 0, 1), "1");
}

TEST(QueryFromTheFieldsTest, ReadsTheFieldsAndSetsTheStartButton) {
  FixtureTree tree;
  headless::ResetWindow();
  // An empty term field still gives one term, the empty one.
  EXPECT_EQ(QueryFromTheFields().TermList, Terms{""});
  EXPECT_TRUE(headless::IsDisabled(StartButton)) << "empty fields";

  SetControlText(TermField, "Fehler;warnung");
  SetControlText(TypesField, "txt;Log");
  // The trailing separator is dropped from RootPath. The terms and types come out split on ';' and
  // in upper case.
  SetControlText(PathField, tree.root() + kPathSeparator);
  const SearchQuery query = QueryFromTheFields();
  EXPECT_FALSE(headless::IsDisabled(StartButton));
  EXPECT_EQ(query.TermList, (Terms{"FEHLER", "WARNUNG"}));
  EXPECT_EQ(query.FileTypes, "TXT;LOG");
  EXPECT_EQ(query.RootPath, tree.root());

  // A root that does not exist disables StartButton again.
  SetControlText(PathField, tree.Path("missing"));
  QueryFromTheFields();
  EXPECT_TRUE(headless::IsDisabled(StartButton)) << "a root that does not list";
  // This test does not use the fixture, so it resets the window itself before ending.
  headless::ResetWindow();
}

}  // namespace
