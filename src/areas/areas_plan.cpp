#include "areas/areas_plan.h"

#include "dos_path/path_helpers.h"
#include "platform/startup/host_files.h"

namespace areas {

namespace {

// Whether the first area (in the file) of the area's listing rebuilds it.
bool RebuildsItsListing(const std::vector<FileArea>& areas, const FileArea& area) {
  for (const FileArea& other : areas) {
    if (other.listingKey == area.listingKey) return other.overwrites;
  }
  return false;
}

}  // namespace

std::vector<AreaPlan> PlanAreas(const std::vector<FileArea>& areas, const std::string& runDirectory) {
  std::vector<AreaPlan> plans(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (areas[i].optional && !dos_path::DirectoryExists(areas[i].directory)) {
      plans[i].skipped = areas[i].directory + " is not an existing directory";
    }
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (!plans[i].skipped.empty() || !RebuildsItsListing(areas, areas[i])) continue;
    std::vector<std::size_t> members;
    for (std::size_t j = 0; j < areas.size(); ++j) {
      if (plans[j].skipped.empty() && areas[j].listingKey == areas[i].listingKey) members.push_back(j);
    }
    const std::string partFile = runDirectory + "/area-" + std::to_string(members.front() + 1) + "/listing.part";
    if (members.size() == 1) {
      // Alone: its own /o, or that of the first area, which is absent.
      if (!areas[i].overwrites) plans[i].listingPart = "whole";
    } else if (i == members.front()) {
      plans[i].listingPart = "first:" + partFile;
    } else if (i == members.back()) {
      plans[i].listingPart = "last:" + partFile;
    } else {
      plans[i].listingPart = "middle:" + partFile;
    }
  }
  return plans;
}

bool ChooseAreaUser(const FileArea& area, const std::string& areasFile, platform::child_start::AreaUser& user,
                    std::string& why) {
  user = {};
  if (!platform::child_start::RunsAsRoot()) return true;
  text::PathText folder(area.listing);
  text::PathText name;
  dos_path::SplitPath(folder, name);
  if (platform::child_start::OwnerOfHostPath(platform::startup::HostPathOfDosPath(area.listing), user) ||
      platform::child_start::OwnerOfHostPath(platform::startup::HostPathOfDosPath(folder), user)) {
    return true;
  }
  why = "cannot tell whom " + area.listing + " belongs to, neither it nor its folder being there; run the areas " +
        "file as the listing's owner, such as: sudo -u lumvek lumvek --areas " + areasFile;
  return false;
}

void AreaUserEnvironment(const platform::child_start::AreaUser& user,
                         std::vector<std::pair<std::string, std::string>>& changes, std::vector<std::string>& removed) {
  if (!user.change) return;
  removed.insert(removed.end(), {"XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"});
  if (user.name.empty()) {
    // An id without a user entry: no home, so no result store.
    removed.insert(removed.end(), {"HOME", "USER", "LOGNAME"});
    return;
  }
  changes.emplace_back("HOME", user.home);
  changes.emplace_back("USER", user.name);
  changes.emplace_back("LOGNAME", user.name);
}

}  // namespace areas
