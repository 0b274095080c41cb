// The web index written into its folder as the listing is written: each
// page beside its place, flushed and renamed over it; a page whose bytes
// are the same is left as it is (its time kept, for web caches and
// rsync). The folder keeps the list of the pages this site wrote
// (.lumvek-pages); a run removes only pages of that list that it no
// longer writes (an area that left the areas file), never another file.
// An area the run could not build (it failed, was stopped or skipped)
// keeps its pages and data as an earlier run left them.
#pragma once

#include <string>
#include <vector>

#include "web/site_model.h"

namespace web {

inline constexpr std::string_view kPageListName = ".lumvek-pages";

struct BuiltArea {
  SiteArea area;
  bool fresh = false;  // false: its run gave nothing new; keep what is there
};

// False with one line for the user when the folder cannot be made or a
// page cannot be written; the pages already in place stay whole.
bool WriteSite(const std::string& folder, const std::vector<BuiltArea>& areas, std::string& problem);

}  // namespace web
