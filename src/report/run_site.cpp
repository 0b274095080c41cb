#include "report/run_site.h"

#include <utility>

#include "console/console.h"
#include "platform/startup/host_files.h"
#include "report/run_report.h"
#include "run_state/settings.h"
#include "web/html_text.h"
#include "web/site_writer.h"

namespace report {

void WriteRunSite(const std::string& folder, const std::string& part) {
  std::vector<web::SiteFile> files = RecordedSiteFiles();
  std::string problem;
  // The part is the areas run's to read once this run has ended: no flush.
  if (!part.empty() && !platform::startup::ReplaceHostFile(part, web::AreaPartText(files), problem, false)) {
    console::ReportWarning("the web index cannot be written: " + problem);
  }
  if (folder.empty()) return;
  web::BuiltArea area;
  // A single run has no name for its area: its DOS path is the name.
  area.area.name = web::DosText(run_state::RunSettings.filePath.view());
  area.area.files = std::move(files);
  area.fresh = true;
  if (!web::WriteSite(folder, {area}, problem)) {
    console::ReportWarning("the web index cannot be written: " + problem);
  }
}

}  // namespace report
