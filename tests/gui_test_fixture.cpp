/*
 * Gives the GUI tests their shared steps around one main window for the whole program. TearDown
 * stops a running search, resets the search options, lets go of held keys and serves pending
 * events, so each test starts from the same window state. RunGuiTests checks the test order,
 * starts the toolkit and opens the window once, then runs every test before ending searches and
 * stopping the toolkit.
 */
#include "tests/gui_test_fixture.h"

#include <algorithm>
#include <cstdio>

#include "platform/toolkit/window_ops.h"
#include "platform/toolkit/window_toolkit.h"
#include "search/run.h"
#include "tests/event_serving.h"
#include "tests/window_driver.h"
#include "window/controls.h"
#include "window/main_window.h"
#include "window/query_fields.h"
#include "window/search_control.h"

void GuiTest::TearDown() {
  if (WindowSearch().IsWorkerRunning()) {
    WindowSearch().StopSearch();
  }
  WindowSearch().Options() = {};  // as the program has them
  LetGoOfTheKeys();
  ServePending();
}

void SetFields(const std::string& terms, const std::string& types, const std::string& path) {
  SetControlText(TermField, terms);
  SetControlText(TypesField, types);
  SetControlText(PathField, path);
  ServePending();
}

bool SearchFinished() {
  // Both checks are needed: the worker must have stopped, and the button must be back to its start
  // caption.
  return !WindowSearch().IsWorkerRunning() && Caption(StartButton) == "Suche starten";
}

bool HasMenuEvent(const std::vector<UiEvent>& events, int item) {
  return std::any_of(events.begin(), events.end(),
                     [item](const UiEvent& e) { return e.kind == MenuEvent && e.item == item; });
}

int RunGuiTests(int argc, char** argv, const std::string& firstTest) {
  ::testing::InitGoogleTest(&argc, argv);
  // Suite 0 is the first one registered; with no suites the pointer is null and the run fails with
  // the message.
  const ::testing::TestSuite* first = ::testing::UnitTest::GetInstance()->GetTestSuite(0);
  if (!first || std::string(first->name()) != "GuiTest" ||
      first->GetTestInfo(0)->name() != firstTest) {
    std::fprintf(stderr, "gui_tests: GuiTest.%s must run first\n", firstTest.c_str());
    return 1;
  }
  std::string reason;
  if (!StartWindowToolkit(reason) || !OpenMainWindow()) {
    std::fprintf(stderr, "gui_tests: no window: %s\n", reason.c_str());
    return 1;
  }
  RegisterReturnShortcut(StartShortcut);
  WindowSearch().RebuildQuery();
  const int result = RUN_ALL_TESTS();
  WindowSearch().EndSearches();
  StopWindowToolkit();
  return result;
}
