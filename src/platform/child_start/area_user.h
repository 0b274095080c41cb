// Whom an area of a many-areas run runs as. Started by root, an area runs
// as the owner of its listing, so that what it writes stays that user's
// (a listing the nightly service appends to as its own user, say), and a
// root run by hand leaves no file the service cannot write. Its process
// takes that user's ids before it runs (area_processes.h).
#pragma once

#include <string>
#include <vector>

namespace platform::child_start {

struct AreaUser {
  bool change = false;  // false: the area runs as the program does
  unsigned uid = 0;
  unsigned gid = 0;
  std::vector<unsigned> groups;  // the user's supplementary groups, with gid
  std::string name;              // empty for an id without a user entry
  std::string home;              // empty for an id without a user entry
};

// Whether the program runs as root, and so runs each area as its owner.
bool RunsAsRoot();

// The user that owns the host file or folder; false when it is not there.
// Owned by root, the area runs as root (`change` false).
bool OwnerOfHostPath(const std::string& hostPath, AreaUser& user);

// A folder of the program's own private run directory made for the area:
// 0700, owned by the area's user.
bool MakeFolderFor(const std::string& path, const AreaUser& user);

// Whether the user may pass through every folder down to `path` (and
// into it): a run directory below a TMPDIR of root's alone is no place
// for an area that runs as another user.
bool UserReaches(const std::string& path, const AreaUser& user);

}  // namespace platform::child_start
