#include <array>
#include <cstdlib>
#include <string_view>

#include "app/command_line.h"
#include "console/console.h"
#include "platform/program.h"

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

// What --help adds below the DOS screen for a Linux user: the options
// taken before the DOS words, every key of /s: and the settings. Each
// option and setting has a line of its own that begins with its name.
constexpr std::string_view kHostLines[] = {
    "",
    "Host options, before the DOS words (lumvek --areas bbs.toml --jobs 4):",
    "  --areas FILE    list every area of an areas file (TOML); no DOS words follow",
    "  --jobs N        with --areas: how many areas run at once, 1 to 256",
    "  --report FILE   write a JSON report of the run to FILE, a host path",
    "  --watch         with --areas: after the first run, run each area again as",
    "                  its folder changes, until stopped",
    "  --web DIR       build the web index of the run's areas in DIR, a host path",
    "  --web-part FILE",
    "                  how --areas asks an area's run for its files and descriptions",
    "  --listing-part PART:FILE",
    "                  how --areas tells an area's run its part of a shared listing",
    "  --help          as the first word: this text, exit code 0",
    "  --version       as the first word: the version, the extractors' sandbox and",
    "                  bounds, and where the result store is",
    "",
    "Sort keys of /s: (any other letter sorts by name):",
    "  n  name, directories first (the default)",
    "  e  extension",
    "  d  date",
    "  s  size",
    "  a  attributes",
    "  p  path",
    "",
    "Settings (environment variables; an areas file's settings set them too):",
    "  LUMVEK_DRIVES             the drive table, such as C=/srv/bbs;D=/srv/cd:cdrom",
    "  LUMVEK_EXTRACTORS         the folder of the extractor files",
    "  LUMVEK_EXTRACT_SECONDS    how long one extractor may run (default 60)",
    "  LUMVEK_EXTRACT_BYTES      the largest file an extractor may write (1048576)",
    "  LUMVEK_EXTRACT_MEMORY     the memory of one extraction, bytes (268435456)",
    "  LUMVEK_EXTRACT_PROCESSES  the processes of one extraction (default 64)",
    "  LUMVEK_JOBS               how many extractors run at once (default 1)",
    "  LUMVEK_SANDBOX            unset, require or fallback: the extractors' sandbox",
    "  LUMVEK_CACHE              the folder of the result store, or off",
    "  LUMVEK_LOCK_SECONDS       how long to wait for a listing in use (3600)",
    "  LUMVEK_HEAP               the heap of the directory walks (default 4 MiB)",
    "  LUMVEK_CLOCK              a fixed clock, YYYY-MM-DD HH:MM:SS",
    "PKTMP, TMPDIR, PATH, TZ and TERM count too; man lumvek describes every one.",
};

void WriteLine(std::string_view text) {
  console::ConsoleOut(text);
  console::ConsoleOut(kLineEnd);
}

void ShowDosHelp() {
  console::SetTextAttribute(0x07);
  console::ClearWindow();
  console::MoveCursor(1, 25);
  WriteLine(BannerText());
  WriteLine("Purpose  : Create files listing from FILE_ID.DIZ,SDI or DES in archives");
  console::ConsoleOut("Usage    : LUMVEK [/f:outputfile] [/p:filepath] [/d:default.diz] [switches ..]");
  WriteLine("\a");
  for (std::string_view line : kSwitchLines) WriteLine(line);
}

}  // namespace

void ShowHelp() {
  ShowDosHelp();
  std::exit(platform::kFatalExitCode);
}

void ShowHostHelp() {
  ShowDosHelp();
  // Below the DOS screen on a terminal, once it is given back: the DOS
  // screen has 25 rows, and this part would scroll its top away.
  for (std::string_view line : kHostLines) console::WriteStandardLineAfterScreen(line);
  std::exit(0);
}

}  // namespace app
