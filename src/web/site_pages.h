// The pages of the web index, as text: each page depends only on what it
// shows, so a night that changes nothing gives the same bytes. Every page
// names its own stylesheet and script and carries a policy that allows
// nothing else: no inline style or script, nothing from another site.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/site_model.h"

namespace web {

struct Page {
  std::string name;  // in the site's folder
  std::string bytes;
};

inline constexpr std::string_view kStylesheetName = "lumvek.css";
inline constexpr std::string_view kScriptName = "lumvek.js";

// The area's pages of at most kFilesPerPage files, in the listing's
// order, each file with its DOS name, size, date, download link and its
// description drawn on the canvas.
std::vector<Page> AreaPages(const SiteArea& area, const AreaSummary& summary);
// Every area with its files, bytes, newest upload and when it was built;
// the search box, shown by the script.
std::string IndexPage(const std::vector<AreaSummary>& areas);
// The kNewestUploads newest uploads of all areas, newest first.
std::string NewestPage(const std::vector<AreaSummary>& areas);

std::string_view Stylesheet();
std::string_view SearchScript();

}  // namespace web
