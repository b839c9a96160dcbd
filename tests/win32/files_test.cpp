// What only the Windows build meets: names that the ANSI code page cannot
// spell, device names, paths beyond MAX_PATH, files that others hold open.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/code_page.h"
#include "platform/win32/wide_text.h"
#include "tests/fixture_tree.h"

namespace {

TEST(WideTextTest, Win32PathOf) {}

}  // namespace
