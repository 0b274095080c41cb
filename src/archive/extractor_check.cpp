#include "archive/extractor_check.h"

#include <array>
#include <string_view>

#include "archive/extractor_location.h"
#include "console/console.h"
#include "dos_path/path_helpers.h"
#include "platform/extractors/program_exec.h"
#include "platform/startup/environment.h"

namespace archive {

namespace {

struct Kind {
  const text::PathText* path;
  const FoundBy* foundBy;
  std::string_view names;  // every name looked for
  std::string_view what;   // the archives it extracts
};

std::string CurrentDrive() {
  return std::string(1, dos_path::CurrentDriveLetter()) + ":";
}

}  // namespace

bool ReportExtractors(std::string& problem) {
  problem.clear();
  if (!platform::startup::ExtractorsDirectoryExists()) {
    console::ReportWarning("the extractor folder " + platform::startup::DefaultExtractorsDirectory() +
                           " is missing; the extractors are looked for on PATH and on drive " + CurrentDrive());
  }
  const std::array<Kind, 4> kinds{{
      {&ArchiverPaths.zip, &ExtractorSources.zip, "PKUNZIP.EXE", "ZIP"},
      {&ArchiverPaths.arj, &ExtractorSources.arj, "ARJ.EXE", "ARJ"},
      {&ArchiverPaths.lzh, &ExtractorSources.lzh, "LHA.EXE or LHARC.EXE", "LZH"},
      {&ArchiverPaths.arc, &ExtractorSources.arc, "ARC.EXE, ARCE.EXE, ARC.COM, PKXARC.EXE, PKXARC.COM or PAK.EXE",
       "ARC"},
  }};
  int usable = 0;
  for (const Kind& kind : kinds) {
    const std::string what(kind.what);
    if (kind.path->empty()) {
      console::ReportWarning(std::string(kind.names) + " not found in the current directory, on PATH or on drive " +
                             CurrentDrive() + "; " + what + " archives are not listed");
      continue;
    }
    if (*kind.foundBy == FoundBy::DriveWalk) {
      console::ReportWarning(kind.path->str() + " was found by a search of drive " + CurrentDrive() +
                             ", not in the extractor folder or on PATH");
    }
    std::string tools;
    if (!platform::extractors::CanStartATool(*kind.path, tools)) {
      console::ReportWarning(kind.path->str() + " runs " +
                             (tools.empty() ? std::string("no tool (the file does not read)") : tools) +
                             ", not found on the host PATH; " + what + " archives are listed without a description");
      continue;
    }
    ++usable;
  }
  if (usable > 0) return true;
  problem = "no extractor can run (see above); nothing is listed, the listing is left as it is";
  return false;
}

}  // namespace archive
