#include "console/console.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleStartTest, TestModelHasTheSizeAsked) {
  console::StartConsoleForTest(80, 25);
  EXPECT_EQ(console::ScreenColumns(), 80);
}

}  // namespace
