// What a many-areas run settles for its areas before the first starts,
// and whom each runs as.
//
// An optional area whose directory is absent when the run starts is
// skipped (one that is there then and gone at its turn fails, as any
// other). A listing whose first area in the file has /o is rebuilt by the
// areas of it that are not skipped, one after the other: the first writes
// a part file in its own folder of the run directory, the middle ones
// append to it, and the last puts it, with its own entries after it, in
// the listing's place (run_state/listing_file.h); one alone is a plain
// /o.
//
// Run by root, an area runs as the owner of its listing, or of the folder
// a new listing is made in, with that user's home and names in its
// environment (root's cache and runtime folders are not its).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "areas/areas_file.h"
#include "platform/child_start/area_user.h"

namespace areas {

struct AreaPlan {
  std::string skipped;      // why it is skipped; empty when it runs
  std::string listingPart;  // its --listing-part value; empty for none
};

// One plan per area, in the file's order.
std::vector<AreaPlan> PlanAreas(const std::vector<FileArea>& areas, const std::string& runDirectory);

// The user the area runs as; false with `why` (naming the command that
// runs the file as the owner) when root cannot tell.
bool ChooseAreaUser(const FileArea& area, const std::string& areasFile, platform::child_start::AreaUser& user,
                    std::string& why);

// The environment's changes for an area run as another user.
void AreaUserEnvironment(const platform::child_start::AreaUser& user,
                         std::vector<std::pair<std::string, std::string>>& changes, std::vector<std::string>& removed);

}  // namespace areas
