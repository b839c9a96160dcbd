// Where the window opens: at its fixed place, (304, 229) for the outer
// top-left corner, unless part of it would then stand outside the screen's
// available area; then it moves in just far enough, keeping its size. The
// program's real window under the offscreen platform, on the screen that the
// test's command sets (see CMakeLists.txt); each screen has its row below.

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <string>

#include "platform/toolkit/qt/window.h"
#include "platform/toolkit/window_toolkit.h"
#include "tests/qt_printers.h"
#include "window/main_window.h"

namespace {

// The offscreen platform draws a frame of 2 pixels round the window, so the
// outer size is 804 x 479.
TEST(WindowPlacementTest, TheWholeWindowIsOnTheScreenMovedInNoFurtherThanNeeded) {
  const struct Case {
    const char* meaning;
    QSize screen;  // in the window's pixels, after any scaling
    QPoint corner;
  } cases[] = {
      {"room enough: the fixed place", {1920, 1200}, {304, 229}},
      {"1280 x 1024 at 125 %: in from the right edge", {1024, 819}, {220, 229}},
      {"1024 x 600: in from the right and the bottom edge", {1024, 600}, {220, 121}},
  };
  QWidget* top = TopWindow();
  const QRect area = top->screen()->availableGeometry();
  const Case* found = nullptr;
  for (const Case& c : cases) {
    if (c.screen == area.size()) {
      found = &c;
    }
  }
  ASSERT_NE(found, nullptr) << "no case for a screen of " << area.width() << " x " << area.height();
  EXPECT_EQ(top->size(), QSize(800, 475)) << found->meaning;
  EXPECT_EQ(top->frameGeometry().size(), QSize(804, 479)) << found->meaning;
  EXPECT_EQ(top->frameGeometry().topLeft(), found->corner) << found->meaning;
  EXPECT_TRUE(area.contains(top->frameGeometry())) << found->meaning;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string reason;
  if (!StartWindowToolkit(reason) || !OpenMainWindow()) {
    std::fprintf(stderr, "window_placement_tests: %s\n", reason.c_str());
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  StopWindowToolkit();
  return result;
}
