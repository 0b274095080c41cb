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
// given back): a /F: value that does not check out, a missing /D: file, a
// /1: value that is not a number, a switch this program does not have
// ("/q": a "/" and no other "/" or "\"), and a word read as a switch that
// holds more than it ("/F:C:/OUT.BBS" and "/opt/bbs" are read as /O, "/150"
// as /1 with the value 0). No warning is given when the help screen ends
// the run.
//
// A word meant as the area, a /P: value or any other word that is no
// switch, that names no existing directory refuses the run: listed, the
// area the switches fall back to would replace this one's listing. A
// last component with a dot ("FILES.OLD") that is an existing directory
// is that directory.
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
// Empty, or the one stderr line that refuses the run (the first area word
// that names no directory); the run then ends with 255 before the listing
// is opened, and no warning is shown.
const std::string& CommandLineRefusal();

// The help text on screen, then exit code 255; no clean-up runs.
[[noreturn]] void ShowHelp();
// The same help text, then the host options, the keys of /s: and the
// settings as plain lines, and exit code 0: the answer to --help.
[[noreturn]] void ShowHostHelp();

text::Text BannerText();
text::ShortString<40> YearText();
// "March 7, 1994".
text::ShortString<40> DateText();
// "9:05 pm", on the 12-hour clock.
text::ShortString<10> TimeText();

}  // namespace app
