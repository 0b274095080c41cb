// The areas file of a many-areas run: a TOML file that names the drives
// once and then every area.
//
//   drives = { C = "/srv/bbs", D = "/srv/cdrom:cdrom:label=BBSCD" }
//   jobs = 4                              # optional; --jobs wins
//   web = "/var/www/bbs"                  # optional; the web index's folder, --web wins
//   [settings]                            # optional, for every area
//   LUMVEK_EXTRACT_SECONDS = 120
//   [[area]]
//   name = "utils"                        # optional; default the directory
//   directory = 'C:\FILES\UTILS'          # a full DOS path
//   mask = "*.ZIP"                        # optional
//   listing = 'C:\FILES\UTILS\FILES.BBS'  # optional; default FILES.BBS there
//   switches = ["/o", "/t"]               # the command line's words
//   settings = { LUMVEK_JOBS = 2 }        # optional, over the file's
//   optional = true                       # optional: absent, it is skipped
//   [watch]                               # optional, for --watch
//   settle_seconds = 2                    # quiet time before a run
//   longest_seconds = 30                  # longest wait after a change
//   url = "https://bbs.example/utils/"    # optional: the web index links its files there
//
// Each drive's text is an item of LUMVEK_DRIVES after its "=". Settings
// are the run's environment variables (LUMVEK_*, PKTMP, TMPDIR, TZ, PATH),
// strings or whole numbers; the values of the numeric and enumerated ones
// are checked here as an area's run checks them at its start. Everything
// else is a problem that names its line: a key the file does not know, a
// value of the wrong kind, an area without a directory, a directory or
// listing that is no full DOS path or lies on no drive, a switch that
// names the area or the listing (they have keys of their own) or shows
// the help screen, a switch word that is more than one whole switch or
// holds a blank or a control character (the run splits its command line
// there), a control character in a name, directory, mask or listing (they
// are printed), a blank in a directory or listing (the same split), a
// command line past the 126 characters DOS holds, two areas of one name,
// and an area with /o that shares its listing with an earlier one without
// (the first area of a listing decides whether it is rebuilt or appended
// to).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace areas {

struct FileArea {
  std::string name;
  std::string directory;  // DOS, upper case
  std::string mask;       // empty for every file
  std::string listing;    // DOS, upper case
  std::vector<std::string> switches;
  std::vector<std::pair<std::string, std::string>> settings;  // the file's, then the area's
  bool optional = false;                                      // an absent directory is skipped, not failed
  std::string url;                                            // the base of its files' links on the web; or empty
  bool overwrites = false;                                    // its switches hold /o
  int line = 0;
  std::string listingKey;  // the listing as the host sees it, for sharing
  std::string startHost;   // host root of the area's drive: where its run starts
};

struct AreasFile {
  std::string drives;        // LUMVEK_DRIVES text; "C=/" when the file names none
  char freeLetter = 0;       // the highest letter below Z the file leaves free, or 0
  unsigned areasAtOnce = 0;  // the key jobs; 0: not given
  // --watch: how long a folder stays quiet before its areas run, and the
  // longest wait from its first change (0.1 to 3600 s; longest >= settle).
  double settleSeconds = 2;
  double longestSeconds = 30;
  std::string web;  // the web index's folder (a full host path), or empty
  std::vector<FileArea> areas;
};

// `sourceName` goes in front of every problem ("bbs.toml:12: ...").
bool ReadAreasFile(std::string_view text, std::string_view sourceName, AreasFile& file, std::string& problem);

// The words of the area's single-area command line, as the run gets them.
std::vector<std::string> AreaCommandWords(const FileArea& area);

}  // namespace areas
