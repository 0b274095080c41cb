#include "areas/areas_table.h"

#include <algorithm>
#include <cstdio>

namespace areas {

namespace {

constexpr std::size_t kWidestName = 30;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() > width) text = text.substr(0, width - 1) + "~";
  text.resize(width, ' ');
  return text;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Count(const AreaOutcome& outcome, long long value) {
  return outcome.counted ? std::to_string(value) : "-";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", seconds);
  return text;
}

std::size_t NameWidth(const std::vector<std::string>& names) {
  std::size_t width = 4;
  for (const std::string& name : names) width = std::max(width, std::min(name.size(), kWidestName));
  return width;
}

}  // namespace

std::string ProgressLine(const std::string& name, ProgressStage stage, int processed, const AreaOutcome& outcome) {
  std::string line = Padded(name, kWidestName) + "  ";
  switch (stage) {
    case ProgressStage::Waiting:
      return line + "waiting";
    case ProgressStage::Running:
      return line + "running  " + std::to_string(processed) + (processed == 1 ? " archive" : " archives");
    case ProgressStage::Done:
      return line + outcome.result + "  " + std::to_string(processed) + (processed == 1 ? " archive" : " archives") +
             "  " + Seconds(outcome.seconds) + " s";
  }
  return line;
}

std::string AreasTable(const std::vector<std::string>& names, const std::vector<AreaOutcome>& outcomes) {
  const std::size_t width = NameWidth(names);
  std::string table = Padded("AREA", width) + "  ENTRIES  UNDESCRIBED  NOT LISTED  SECONDS  RESULT\n";
  for (std::size_t i = 0; i < names.size() && i < outcomes.size(); ++i) {
    const AreaOutcome& outcome = outcomes[i];
    table += Padded(names[i], width) + "  " + RightAligned(Count(outcome, outcome.entries), 7) + "  " +
             RightAligned(Count(outcome, outcome.undescribed), 11) + "  " +
             RightAligned(Count(outcome, outcome.notListed), 10) + "  " +
             RightAligned(outcome.ran ? Seconds(outcome.seconds) : "-", 7) + "  " + outcome.result + "\n";
  }
  return table;
}

}  // namespace areas
