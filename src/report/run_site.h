// The web index of a single area's run (--web DIR), and the area's files
// handed to a run of many areas (--web-part FILE): both from the run's
// records, once the run has come to its normal end. A run that stops
// early leaves the site as it was.
#pragma once

#include <string>

namespace report {

// `folder` and `part` are full host paths, or empty.
void WriteRunSite(const std::string& folder, const std::string& part);

}  // namespace report
