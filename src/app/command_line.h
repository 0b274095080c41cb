// The command line: defaults, the switches in their fixed order of tests,
// the title line, the help screen and the texts that name the program.
//
// Where the choice is ours: "/C" with nothing after its first three
// characters gives the prefix of three blanks; "/S:" with nothing after it
// keeps the sort key it had; a "/D:" file is kept as a full path, since the
// run later works in another directory.
#pragma once

#include <string_view>

#include "listing/short_string.h"

namespace app {

// Sets the defaults and applies every word of the command tail (as DOS
// holds it, usually with a leading blank). Ends the program through
// ShowHelp when a word holds "?" or "/H".
void ParseCommandLine(std::string_view commandTail);

// The help text on screen, then exit code 255; no clean-up runs.
[[noreturn]] void ShowHelp();

listing::Text BannerText();
listing::ShortString<40> YearText();
// "March 7, 1994".
listing::ShortString<40> DateText();
// "9:05 pm", on the 12-hour clock.
listing::ShortString<10> TimeText();

}  // namespace app
