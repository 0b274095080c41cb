// The command line: defaults, the switches in their fixed order of tests,
// the title line, the help screen and the texts that name the program.
//
// Where the choice is ours: "/C" with nothing after its first three
// characters gives the prefix of three blanks; "/S:" with nothing after it
// keeps the sort key it had; a "/D:" file is kept as a full path, since the
// run later works in another directory.
//
// No word changes what the switches do, but one the command line leaves
// unused is named in one warning line on stderr (held until the screen is
// given back): a /F: or /P: value that does not check out, a missing /D:
// file, a /1: value that is not a number, a word that is neither a switch
// nor a directory, and a word that begins as one switch but is taken as an
// earlier one in the order of tests ("/F:C:/OUT.BBS" is read as /O). No
// warning is given when the help screen ends the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/short_string.h"

namespace app {

// Sets the defaults and applies every word of the command tail (as DOS
// holds it, usually with a leading blank). Ends the program through
// ShowHelp when a word holds "?" or "/H".
void ParseCommandLine(std::string_view commandTail);

// The warnings of the last ParseCommandLine, in the order of the words.
const std::vector<std::string>& CommandLineWarnings();

// The help text on screen, then the exit code (255 for the DOS switches,
// 0 when asked for with --help); no clean-up runs.
[[noreturn]] void ShowHelp(int exitCode = 255);

text::Text BannerText();
text::ShortString<40> YearText();
// "March 7, 1994".
text::ShortString<40> DateText();
// "9:05 pm", on the 12-hour clock.
text::ShortString<10> TimeText();

}  // namespace app
