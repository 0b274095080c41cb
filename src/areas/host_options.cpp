#include "areas/host_options.h"

#include <string_view>

namespace areas {

namespace {

bool ReadAreasAtOnce(std::string_view text, unsigned& areasAtOnce) {
  if (text.empty() || text.size() > 3) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 256) return false;
  areasAtOnce = value;
  return true;
}

bool ReadListingPart(const std::string& text, HostOptions& options) {
  const std::string part = text.substr(0, text.find(':'));
  const std::string file = text.find(':') == std::string::npos ? "" : text.substr(text.find(':') + 1);
  if (part == "whole" && file.empty()) {
    options.listingPart = run_state::ListingPart::Whole;
    return true;
  }
  if (file.empty() || file[0] != '/') return false;
  if (part == "first") options.listingPart = run_state::ListingPart::First;
  if (part == "middle") options.listingPart = run_state::ListingPart::Middle;
  if (part == "last") options.listingPart = run_state::ListingPart::Last;
  options.partFile = file;
  return options.listingPart != run_state::ListingPart::Own;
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
    if (word != "--areas" && word != "--report" && word != "--jobs" && word != "--listing-part" && word != "--web" &&
        word != "--web-part")
      break;
    if (at + 1 >= argc || argv[at + 1] == nullptr || *argv[at + 1] == '\0') {
      problem = std::string(word) + ": a value must follow";
      return false;
    }
    const std::string value = argv[at + 1];
    if (word == "--areas") options.areasFile = value;
    if (word == "--report") options.reportFile = value;
    if (word == "--web") options.webFolder = value;
    if (word == "--web-part") options.webPart = value;
    if (word == "--jobs" && !ReadAreasAtOnce(value, options.areasAtOnce)) {
      problem = "--jobs: \"" + value + "\" is not a number from 1 to 256";
      return false;
    }
    if (word == "--listing-part" && !ReadListingPart(value, options)) {
      problem = "--listing-part: \"" + value + "\" is none of first:FILE, middle:FILE, last:FILE or whole";
      return false;
    }
    at += 2;
  }
  options.firstDosWord = at;
  if (options.areasAtOnce != 0 && options.areasFile.empty()) {
    problem = "--jobs: only with --areas (LUMVEK_JOBS sets the extractors of one area)";
    return false;
  }
  if (options.watch && options.areasFile.empty()) {
    problem = "--watch: only with --areas (it watches the areas' folders)";
    return false;
  }
  if (options.listingPart != run_state::ListingPart::Own && !options.areasFile.empty()) {
    problem = "--listing-part: not with --areas, which gives it to its areas";
    return false;
  }
  if (!options.webPart.empty() && (!options.areasFile.empty() || options.webPart[0] != '/')) {
    problem = "--web-part: a full path, and not with --areas, which gives it to its areas";
    return false;
  }
  if (!options.areasFile.empty() && at < argc) {
    problem = std::string("--areas: the switches go into the areas file, not after it: ") + argv[at];
    return false;
  }
  return true;
}

}  // namespace areas
