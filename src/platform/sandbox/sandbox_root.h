// The sandbox's own root, built by the helper inside its new mount
// namespace and entered with pivot_root; the host's tree is gone from
// the helper's view afterwards.
//
// What it holds: /usr, /bin, /sbin and /lib* of the host mounted
// read-only (nosuid, nodev; one that is a link, as on a merged system, is
// the same link), /etc with only ld.so.cache, localtime, passwd and group,
// /dev with null, zero and urandom, a /proc of the helper's own pid
// namespace (each slot's keeper mounts one of the slot's pid namespace
// over it; a child reads its archive as /proc/self/fd/3, through the link
// /in/<slot>/<name>), /tools (a small tmpfs the helper copies tools that
// lie outside the system directories into) and /slots, where each job
// slot gets a tmpfs of its own (size, nr_inodes, nosuid, nodev, noexec),
// owned by the child's user. The root itself is read-only once built, and
// so are /tools, /in and /slots: each is a read-only bind over its tmpfs,
// which the helper alone still reaches, through the handle it keeps. In a
// chroot, whose root is no mount of its own, the root is first bound onto
// itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform::sandbox {

// The steps of the set-up, for the one line that says which failed.
enum class RootStep : std::uint32_t {
  Ids = 1,
  Private,
  Stage,
  Binds,
  Devices,
  Proc,
  Folders,
  Pivot,
  Seal,
  Chroot,        // a chroot's root bound onto itself
  SharedChroot,  // refused: the bind would show on the host
};
const char* RootStepName(RootStep step);

struct RootIds {
  bool userNamespace = false;  // false when run as root: no user namespace, children become `childUid`
  uid_t outerUid = 0;
  gid_t outerGid = 0;
  uid_t childUid = 0;
  gid_t childGid = 0;
};

// The helper's writable ways into the read-only /tools, /in and /slots:
// directory descriptors (O_PATH) of the tmpfs beneath each bind.
struct RootHandles {
  int tools = -1;
  int archives = -1;
  int slots = -1;
};

// Builds the root and enters it. False with the failed step and errno.
bool BuildSandboxRoot(const RootIds& ids, RootHandles& handles, RootStep& failed, int& error);

// The slot's folder ("/slots/N", made through the handle of /slots),
// mounted as a fresh tmpfs of `bytes` and `inodes`, or remounted to a new
// size; for the helper, after the root.
bool MountSlot(int slot, std::uint64_t bytes, unsigned inodes, const RootIds& ids, bool remount, int slots);
std::string SlotPath(int slot);

// Removes everything in an open directory, read through that descriptor
// itself from its start (it stays open, its offset moved), never
// following a link; false when something is left (deeper than the walk
// goes, or not removable).
bool EmptyFolder(int folder);

}  // namespace platform::sandbox
