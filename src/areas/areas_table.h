// What a many-areas run shows: one progress line per area while they run,
// and the closing table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace areas {

struct AreaOutcome {
  bool ran = false;      // its process ran and ended
  bool counted = false;  // the area's run said what it wrote
  long long entries = 0;
  long long undescribed = 0;
  long long notListed = 0;
  double seconds = 0;
  bool failed = false;
  std::string result;             // "ok", "failed: ..."
  nlohmann::ordered_json report;  // its record of the report
};

enum class ProgressStage { Waiting, Running, Done };

// "utils      running   123 archives" and the like.
std::string ProgressLine(const std::string& name, ProgressStage stage, int processed, const AreaOutcome& outcome);

// A heading line and one line per area: area, entries, archives without a
// description, files not listed, seconds and the result ("-" for counts
// an area that failed before its end did not give).
std::string AreasTable(const std::vector<std::string>& names, const std::vector<AreaOutcome>& outcomes);

}  // namespace areas
