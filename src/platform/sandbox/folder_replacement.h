// A child's folder that cannot be emptied is never given to another child,
// nor read for a description: a fresh folder takes its place under its
// path, and the old one is set aside beside it under a hidden name (which
// the DOS view does not list), to be removed at exit.
//
// The fresh folder is made beside the old one with the old one's owner
// and mode, and takes over the run's lock when the old one was the locked
// work directory; then the two change places in one step
// (RENAME_EXCHANGE), so the path never names no folder or an unlocked
// one. Where the file system lacks the exchange, the old one is moved
// aside and the fresh one moved in. The entries the caller names (the
// parallel run's job folders) move into the fresh folder first. A folder
// that cannot be replaced either is refused to every later child.
//
// At exit every folder set aside is emptied and removed; what stays is
// named in one warning on stderr.
#pragma once

#include <set>
#include <string>

namespace platform::sandbox {

// Puts a fresh folder in place of the one at the host path. False when it
// could not (the folder is then refused).
bool ReplaceFolder(const std::string& hostFolder, const std::set<std::string>& carried = {});

// False for a folder that could be neither emptied nor replaced.
bool IsUsableFolder(const std::string& hostFolder);

// Registers the exit's removal of the folders set aside, once. Called
// before the first child starts, so that at exit it runs after every
// child still running is ended.
void ArmSetAsideRemoval();

}  // namespace platform::sandbox
