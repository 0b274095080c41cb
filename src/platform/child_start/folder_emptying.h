// Emptying a folder a child wrote, whatever it left: every entry goes, at
// any depth, and the walk never follows a link.
//
// The walk holds one descriptor per folder on its way down, up to
// kMostHeldFolders; a folder found deeper is moved up to the top under a
// name of the walk's own and emptied from there, so neither the
// descriptors nor the stack grow with the depth of the tree. Each folder
// is entered through OpenFolderOpenedUp (open_folder.h): a folder the
// child shut is opened up for its owner through its own descriptor, never
// by name. An entry that will not go (a file the child made immutable, a
// folder of someone else's) is passed over, and the emptying reports that
// it is not complete.
#pragma once

#include <set>
#include <string>

namespace platform::child_start {

inline constexpr int kMostHeldFolders = 64;

// What stays at the top of the emptied folder: the entries named, and
// (with `plainFiles`) every regular file whose name does not begin with
// ".". Nothing below the top stays. With `onlyLinksAndDotNames`, what goes
// is every link and every entry whose name begins with "." (with all it
// holds), at any depth, and every folder deeper than kMostHeldFolders;
// the rest stays, but for what `names` leaves alone at the top.
struct KeptAtTop {
  std::set<std::string> names;
  bool plainFiles = false;
  bool onlyLinksAndDotNames = false;
};

// Empties the open folder (which stays open, and stays) but for what
// `kept` names. True when everything that was to go went.
bool EmptyFolder(int folder, const KeptAtTop& kept = {});

// The same for the folder at a host path, not followed when it is a link
// (a path that is no folder is not emptied: false).
bool EmptyFolderAt(const std::string& hostFolder, const KeptAtTop& kept = {});

}  // namespace platform::child_start
