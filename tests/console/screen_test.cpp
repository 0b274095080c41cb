// What the run puts on the screen: the status rows, the output window and
// the fatal message bar.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "app/command_line.h"
#include "app/run.h"
#include "console/console.h"
#include "platform/file_system/drives.h"
#include "run_state/fatal_error.h"
#include "support/test_tree.h"

namespace app {
namespace {

using testing_support::TempTree;

class ScreenTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(platform::file_system::ConfigureDrives("C=" + tree_.root(), problem)) << problem;
    ASSERT_TRUE(platform::file_system::SetCurrentFromHost(tree_.root(), problem)) << problem;
    setenv("LUMVEK_CLOCK", "1994-03-07 21:05:00", 1);
    console::StartConsoleForTest(80, GetParam());
  }
  void TearDown() override { unsetenv("LUMVEK_CLOCK"); }

  static void ExpectRowAttribute(int row, std::uint8_t attribute) {
    for (int column = 1; column <= console::ScreenColumns(); ++column) {
      ASSERT_EQ(attribute, console::CellAt(row, column).attribute) << "row " << row << " column " << column;
    }
  }

  TempTree tree_;
};

TEST_P(ScreenTest, StatusRowsHoldBannerAndCommandLineCentred) {
  ParseCommandLine(" /t /o");
  LayOutScreen();
  ExpectRowAttribute(1, 0x4F);
  ExpectRowAttribute(2, 0x4F);
  std::string banner = BannerText().str();
  std::size_t left = (80 - banner.size()) / 2;
  EXPECT_EQ(std::string(left, ' ') + banner + std::string(80 - left - banner.size(), ' '), console::RowText(1));
  // The tail keeps its leading blank: "Commandline :  /T /O" is 20 characters.
  const std::string commandLine = std::string(30, ' ') + "Commandline :  /T /O" + std::string(30, ' ');
  EXPECT_EQ(commandLine, console::RowText(2));
  ExpectRowAttribute(3, 0x07);
  // Console text now scrolls below the status rows.
  EXPECT_EQ(3, console::CursorRow());
  for (int line = 0; line < GetParam() + 5; ++line) console::ConsoleOut("Processing --> C:\\X.ZIP\r\n");
  EXPECT_EQ(commandLine, console::RowText(2));
}

TEST_P(ScreenTest, NoParametersShowTheBareHeadingCentred) {
  ParseCommandLine("");
  LayOutScreen();
  // "Commandline :" (13 characters): 33 blanks in front, 34 behind.
  EXPECT_EQ(std::string(33, ' ') + "Commandline :" + std::string(34, ' '), console::RowText(2));
}

TEST_P(ScreenTest, LongCommandLineKeepsItsFirstEightyCharacters) {
  std::string tail = " " + std::string(100, 'x');
  ParseCommandLine(tail);
  LayOutScreen();
  EXPECT_EQ(("Commandline :  " + std::string(100, 'X')).substr(0, 80), console::RowText(2));
}

TEST_P(ScreenTest, FatalMessageStandsOnRowTwentyFiveOverABar) {
  ParseCommandLine("");
  LayOutScreen();
  run_state::ShowFatalMessage("Can NOT create Description file");
  ExpectRowAttribute(25, 0x70);
  std::string message = "Can NOT create Description file";
  EXPECT_EQ(message + std::string(80 - message.size(), ' '), console::RowText(25));
  if (GetParam() > 25) {
    ExpectRowAttribute(GetParam(), 0x07);
  }
}

TEST_P(ScreenTest, FatalDetailGoesToStderrAloneAndRowTwentyFiveKeepsTheMessage) {
  ParseCommandLine("");
  LayOutScreen();
  std::string message = "Can NOT create Description file";
  ::testing::internal::CaptureStderr();
  run_state::ShowFatalMessage(message, run_state::FailureDetail("C:\\AREA\\FILES.BBS", platform::kAccessDenied));
  EXPECT_EQ("LUMVEK: " + message + ": C:\\AREA\\FILES.BBS: access denied\n", ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(message + std::string(80 - message.size(), ' '), console::RowText(25));
  ::testing::internal::CaptureStderr();
  run_state::ShowFatalMessage(message);
  EXPECT_EQ("LUMVEK: " + message + "\n", ::testing::internal::GetCapturedStderr());
}

TEST_P(ScreenTest, FatalMessageWiderThanTheScreenIsCutAtItsEdge) {
  ParseCommandLine("");
  LayOutScreen();
  std::string message = std::string(70, 'A') + std::string(20, 'B');
  run_state::ShowFatalMessage(message);
  EXPECT_EQ(message.substr(0, 80), console::RowText(25));
  if (GetParam() > 25) {
    EXPECT_EQ(' ', console::CellAt(26, 1).character);
  }
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, ScreenTest, ::testing::Values(25, 50),
                         [](const auto& info) { return std::to_string(info.param) + "Rows"; });

}  // namespace
}  // namespace app
