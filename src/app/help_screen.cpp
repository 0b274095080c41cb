/*
 * Prints the banner, the usage and the switch table on a cleared screen, then ends the process
 * with the caller's code. Control does not come back to the caller, so the command line loop stops
 * at the word that asked for help.
 */
#include <array>
#include <cstdlib>
#include <string_view>

#include "app/command_line.h"
#include "console/console.h"

namespace app {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The 12 must match the lines below: more would not compile, and fewer would leave empty views
// that print as blank lines.
constexpr std::array<std::string_view, 12> kSwitchLines = {
    "Switches :  ",
    "           /f:c:\\outputfile  (default = FILES.BBS) ",
    "           /p:c:\\filepath (default=Current Directory)",
    "           /d:c:\\default.diz (use this if NO DIZ in files and NOT /x switch)",
    "           /o = OVERWRITE output file (default=APPEND)",
    "           /x = DO NOT include files WITHOUT FILE_ID.DIZ (Default=include them)",
    "           /e = ONLY include files WITHOUT FILE_ID.DIZ (overrides /x switch)",
    "           /t = include TITLE string on first line of output (Default = NONE",
    "           /1:### = Write FIRST xxx chars of FILE_ID.DIZ ( create one-liner )",
    "           /s:#   = Sort Flag (n=Name e=Ext d=Date s=Size) (Default = NAME)",
    "           /c:#   = Use this char in front of LONG Descrip (for PCBOARD)",
    "           /?     = Show this help screen",
};

void WriteLine(std::string_view text) {
  console::ConsoleOut(text);
  console::ConsoleOut(kLineEnd);
}

}  // namespace

void ShowHelp(int exitCode) {
  console::SetTextAttribute(0x07);
  console::ClearWindow();
  console::MoveCursor(1, 25);
  WriteLine(BannerText());
  WriteLine("Purpose  : Create files listing from FILE_ID.DIZ,SDI or DES in archives");
  // Left without a line end, because the call after it adds the bell character and ends the line.
  console::ConsoleOut("Usage    : LUMVEK [/f:outputfile] [/p:filepath] [/d:default.diz] [switches ..]");
  WriteLine("\a");
  for (std::string_view line : kSwitchLines) WriteLine(line);
  // Runs atexit handlers too; an armed ExitCleanup would clear the help away, so help has to come
  // before arming.
  std::exit(exitCode);
}

}  // namespace app
