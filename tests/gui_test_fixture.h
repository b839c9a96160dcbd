#pragma once
// The fixture of every GUI test, the window contract's and each toolkit's own:
// one window for the whole program, which each test leaves as a user would
// find it. Its TearDown is the toolkit driver's.

#include <gtest/gtest.h>

#include <string>

class GuiTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

// Whether the GUI tests begin with the test `name` of GuiTest: only the first
// sees the window as it opens. The tests run in the order in which their
// files' static constructors register them.
inline bool RunsFirst(const std::string& name) {
  const ::testing::TestSuite* first = ::testing::UnitTest::GetInstance()->GetTestSuite(0);
  return first && std::string(first->name()) == "GuiTest" && first->GetTestInfo(0)->name() == name;
}
