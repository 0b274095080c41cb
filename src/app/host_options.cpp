#include "app/host_options.h"

#include <string_view>

namespace app {

namespace {

bool ReadJobs(std::string_view text, unsigned& jobs) {
  // At most three digits keep the value at 999 or below, so the sum cannot overflow; "007" gives
  // 7.
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 256) return false;
  jobs = value;
  return true;
}

}  // namespace

bool ReadHostOptions(int argc, char** argv, HostOptions& options, std::string& problem) {
  int at = 1;
  while (at < argc && argv[at] != nullptr) {
    const std::string_view word = argv[at];
    if (word == "--watch") {
      options.watch = true;
      ++at;
      continue;
    }
    if (word != "--areas" && word != "--report" && word != "--jobs") break;
    if (at + 1 >= argc || argv[at + 1] == nullptr || *argv[at + 1] == '\0') {
      problem = std::string(word) + ": a value must follow";
      return false;
    }
    const std::string value = argv[at + 1];
    if (word == "--areas") options.areasFile = value;
    if (word == "--report") options.reportFile = value;
    if (word == "--jobs" && !ReadJobs(value, options.jobs)) {
      problem = "--jobs: \"" + value + "\" is not a number from 1 to 256";
      return false;
    }
    at += 2;
  }
  options.firstDosWord = at;
  if (options.jobs != 0 && options.areasFile.empty()) {
    problem = "--jobs: only with --areas (LUMVEK_JOBS sets the extractors of one area)";
    return false;
  }
  if (options.watch && options.areasFile.empty()) {
    problem = "--watch: only with --areas (it watches the areas' folders)";
    return false;
  }
  if (!options.areasFile.empty() && at < argc) {
    problem = std::string("--areas: the switches go into the areas file, not after it: ") + argv[at];
    return false;
  }
  return true;
}

}  // namespace app
