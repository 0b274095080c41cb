// `lumvek --areas FILE --watch`: listings that follow the uploads. Every
// area runs once, as --areas alone runs them; then the program watches
// each area's folder and, when one changes, runs again only the areas of
// that folder, with the areas that write the same listing (a listing
// shared by areas is made by all of them or it would lose or repeat
// entries). A burst of uploads gives one run (the rule in
// watch_schedule.h; the times are the areas file's [watch] table), and no
// upload is listed while it is still being written.
//
// What the runs write themselves never starts another: changes to the
// listings' names (and a listing's link target), to the report and to
// the work directory's $$FM$$ are passed over, and so are names that
// begin with "." (the new listing beside the old, ".FILES.BBS.new"; the
// DOS view shows no such name, so no listing holds it). An area whose
// folder is missing or goes (an unmounted disk) is run once more, as the
// table then says, and its folder is looked for again every few seconds:
// when it is back its areas run.
//
// Each run writes its table to stdout and the report (every area's last
// record). A change of the areas file is said on stderr and the watch goes
// on with the areas it read at its start: a file being edited is often
// wrong for a while, and a restart (systemctl restart) reads it whole.
// A stop signal ends the watch: exit code 0 when no run was going on,
// else the run is stopped as a stopped --areas run is (an /o listing stays
// as it was) and the exit code is 255.
#pragma once

#include "areas/host_options.h"

namespace areas {

int WatchAreas(const HostOptions& options);

}  // namespace areas
