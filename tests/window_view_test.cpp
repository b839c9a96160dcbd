// What the window makes of the engine: the query from its fields, and a run's
// reports as window operations, recorded by the headless window.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/toolkit/headless/headless_window.h"
#include "platform/system/paths.h"
#include "search/query.h"
#include "search/stop_request.h"
#include "tests/fixture_tree.h"
#include "window/controls.h"
#include "window/query_fields.h"
#include "window/run_texts.h"
#include "window/run_view.h"

namespace {

using headless::WindowCall;
using Calls = std::vector<WindowCall>;
using Terms = std::vector<std::string>;

const std::string kPreparing = "Bereite Suche vor";
const std::string kLoading = "Varimo by Tolbrek - Lade";

WindowCall Status(int field, const std::string& text, int appearance = kBorderlessLeft) {
  return {"SetStatusText", StatusBar, field, appearance, text, {}};
}
WindowCall Disable(int control, int state) {
  return {"DisableControl", control, -1, state, "", {}};
}
WindowCall AddedRow(const std::string& path, const std::string& line) {
  return {"AddRow", ResultView, -1, 0, "", {path, line}};
}
WindowCall ClearRowsCall() {
  return {"ClearRows", ResultView, -1, 0, "", {}};
}
WindowCall StartCaption() {
  return {"SetControlText", StartButton, -1, 0, "Suche starten", {}};
}

Calls InputsDisabled(int state) {
  return {Disable(TermField, state), Disable(PathField, state), Disable(TypesField, state),
          Disable(ChooseButton, state)};
}

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RunViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::ResetWindow();
    StopRequested = 0;
  }
  void TearDown() override {
    StopRequested = 0;
    ResultList.clear();
    headless::ResetWindow();
  }

  // A whole run as the window starts it, and the window operations it made.
  static Calls RunInTheWindow(const std::string& terms, const std::string& types,
                              const std::string& path) {
    Query = MakeQuery(terms, types, path);
    headless::StartRecording();
    RunSearchInTheWindow();
    return headless::RecordedCalls();
  }

  FixtureTree tree;
};

TEST_F(RunViewTest, AWholeRunShowsItsPhasesAndThenItsRows) {
  tree.File("a.txt", "x\nx\nFoo\nx\nx\nx\nfoo\n");  // first match on line 3
  tree.File("b.txt", "bar\nfoo\n");                 // two terms: one row, line 1
  tree.File("empty.txt", "");
  tree.File("c.log", "foo\n");  // not of the types
  Calls rows;
  for (const std::string& name : ListingOrder(tree.root())) {
    if (name == "a.txt") {
      rows.push_back(AddedRow(tree.Path(name), "3"));
    } else if (name == "b.txt") {
      rows.push_back(AddedRow(tree.Path(name), "1"));
    }
  }
  const Calls expected = InputsDisabled(1) + Calls{Status(0, kPreparing), Status(1, "")} +
                         Calls{Status(0, tree.root()), Status(1, "100%", kBorderlessCentred)} +
                         Calls{Status(1, ""), Status(0, kLoading), ClearRowsCall()} + rows +
                         Calls{Status(0, "2 Dateien mit Übereinstimmungen!"), StartCaption()} +
                         InputsDisabled(0);
  EXPECT_EQ(RunInTheWindow("foo;bar", "txt", tree.root()), expected);
  EXPECT_TRUE(ResultList.empty()) << "loaded and emptied";
}

TEST_F(RunViewTest, NothingToScanStillClearsTheOldRows) {
  tree.File("a.log", "foo\n");
  AddRow(ResultView, {"old", "1"});
  const Calls expected = InputsDisabled(1) + Calls{Status(0, kPreparing), Status(1, "")} +
                         Calls{Status(0, tree.root())} +  // no file to scan: no percentage
                         Calls{Status(1, ""), Status(0, kLoading), ClearRowsCall()} +
                         Calls{Status(0, "0 Dateien mit Übereinstimmungen!"), StartCaption()} +
                         InputsDisabled(0);
  EXPECT_EQ(RunInTheWindow("foo", "txt", tree.root()), expected);
  EXPECT_EQ(RowCount(ResultView), 0);
}

TEST_F(RunViewTest, AStoppedRunStillEndsInFull) {
  tree.File("a.txt", "foo\n");
  AddRow(ResultView, {"old", "1"});
  StopRequested = 1;
  const Calls calls = RunInTheWindow("foo", "", tree.root());
  EXPECT_EQ(RowCount(ResultView), 0);
  EXPECT_EQ(headless::StatusFieldText(0), "0 Dateien mit Übereinstimmungen!");
  EXPECT_EQ(calls.back(), Disable(ChooseButton, 0));
}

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
    headless::StartRecording();
    WindowReports().progress("dir", c.scanned, c.counted);
    EXPECT_EQ(headless::RecordedCalls(), c.shown) << c.scanned << " of " << c.counted;
  }
}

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
    WindowReports().ended(c.end);
    const Calls shown = Calls{Status(0, c.text), StartCaption()} + InputsDisabled(0);
    EXPECT_EQ(headless::RecordedCalls(), shown) << c.text;
  }
}

#ifndef _WIN32
TEST_F(RunViewTest, ARowWhosePathHoldsALineFeedIsAddedWhole) {
  const std::string path = tree.File("two\nlines.txt", "foo\n");
  RunInTheWindow("foo", "", tree.root());
  ASSERT_EQ(RowCount(ResultView), 1);
  EXPECT_EQ(RowText(ResultView, 0, 0), path);
  EXPECT_EQ(RowText(ResultView, 0, 1), "1");
}
#endif

TEST(RebuildQueryTest, ReadsTheFieldsAndSetsTheStartButton) {
  FixtureTree tree;
  headless::ResetWindow();
  RebuildQuery();
  EXPECT_TRUE(headless::IsDisabled(StartButton)) << "empty fields";
  EXPECT_EQ(Query.TermList, Terms{""});

  SetControlText(TermField, "Fehler;warnung");
  SetControlText(TypesField, "txt;Log");
  SetControlText(PathField, tree.root() + kPathSeparator);
  RebuildQuery();
  EXPECT_FALSE(headless::IsDisabled(StartButton));
  EXPECT_EQ(Query.TermList, (Terms{"FEHLER", "WARNUNG"}));
  EXPECT_EQ(Query.FileTypes, "TXT;LOG");
  EXPECT_EQ(Query.RootPath, tree.root());

  SetControlText(PathField, tree.Path("missing"));
  RebuildQuery();
  EXPECT_TRUE(headless::IsDisabled(StartButton)) << "a root that does not list";
  headless::ResetWindow();
}

}  // namespace
