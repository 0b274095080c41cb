// Many areas in one command: every area of an areas file (areas_file.h)
// runs as its own process of this same program, with the single-area
// command line its keys make ("/p:DIR[\MASK] /f:LISTING" and its
// switches), started in the root of its directory's drive, with the
// file's drives as LUMVEK_DRIVES and its settings in the environment. So
// each run has its own work directory, private PKTMP and listing lock,
// and writes the listing that command line gives alone, byte for byte.
//
// Up to --jobs (else the file's jobs, else the number of cores) areas run
// at once, in the order of the file; areas that share a listing run one
// after the other in that order, so their blocks follow the file, and a
// listing rebuilt whole is replaced only when all of them have written
// (areas_plan.h: that, the optional areas skipped, and, run by root,
// each area as its listing's owner). A PKTMP
// of the program's environment is not passed on (one work directory for
// all would make the areas wait for each other); an area's settings may
// set one. A run's warnings and fatal messages go to stderr behind "area
// NAME: ", its console lines other than "Processing --> " to stdout the
// same way; a warning about the host (the sandbox, the result store) goes
// once for all the areas, without a name. On a terminal one progress line per area is redrawn while they
// run; at the end one table goes to stdout. The exit code is 255 when any
// area did not end with 0, and a stop signal is passed on to the running
// areas (the rest do not start).
#pragma once

#include <vector>

#include "areas/areas_file.h"
#include "areas/host_options.h"

namespace areas {

int RunAreas(const HostOptions& options);

// RunAreas in its two steps, for a run that lists the areas again and
// again (areas_watch.h). The file the options name, read; false after one
// line on stderr.
bool LoadAreasFile(const HostOptions& options, AreasFile& file);
// One pass over the areas of `file` that `chosen` marks (every area when it
// is empty): the table of those areas, and the report with every area's
// last record (an area left out keeps the one of its last pass). 0 when
// each of them ended with 0, else 255.
int RunAreaPass(const AreasFile& file, const HostOptions& options, const std::vector<bool>& chosen);

}  // namespace areas
