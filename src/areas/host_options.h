// The Linux-style options a run takes before its DOS words: "--areas
// FILE" (many areas, see areas_run.h), "--jobs N" (with --areas: how many
// areas run at once, 1 to 256), "--watch" (with --areas: list them again
// as their folders change, see areas_watch.h) and "--report FILE" (the
// JSON report, see run_report.h). They are read from the first argument on, in any order,
// up to the first word that is none of them; that word and the rest are
// the DOS command line. A run of --areas takes no DOS words. "--web DIR"
// builds the web index of the run's areas in DIR (web/site_writer.h).
//
// "--listing-part PART:FILE" is how --areas tells an area's run its part
// of a listing several areas rebuild (first, middle or last, with the
// host path of the part file between them; or whole), see listing_file.h;
// "--web-part FILE" how it asks an area's run for its files with their
// descriptions, for the web index.
#pragma once

#include <string>

#include "run_state/listing_file.h"

namespace areas {

struct HostOptions {
  std::string areasFile;
  std::string reportFile;
  std::string webFolder;
  std::string webPart;
  unsigned areasAtOnce = 0;  // --jobs; 0: not given
  bool watch = false;
  run_state::ListingPart listingPart = run_state::ListingPart::Own;
  std::string partFile;
  int firstDosWord = 1;  // index into argv
};

// False with one line for the user on a missing or bad value.
bool ReadHostOptions(int argc, char** argv, HostOptions& options, std::string& problem);

}  // namespace areas
