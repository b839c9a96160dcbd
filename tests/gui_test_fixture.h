#pragma once
// What every GUI test shares, the window contract's and each toolkit's own:
// the fixture of one window for the whole program, which each test leaves as
// a user would find it, the steps that many tests take, and the program's
// main.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/ui_event.h"

class GuiTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

// The three fields set as the program sets them, and what that raised served.
void SetFields(const std::string& terms, const std::string& types, const std::string& path);
bool SearchFinished();
bool HasMenuEvent(const std::vector<UiEvent>& events, int item);

// Opens the window and runs the tests in it; `firstTest`, the one of GuiTest
// that sees the window as it opens, must be the first to run. The tests run
// in the order in which their files' static constructors register them.
int RunGuiTests(int argc, char** argv, const std::string& firstTest);
