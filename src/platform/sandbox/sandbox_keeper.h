// A slot's keeper: the one process, per job slot, that starts the slot's
// children inside the sandbox, so that what every child shares is set up
// once per slot rather than once per child.
//
// The helper forks it (not vfork) as the init of a pid namespace and in a
// mount namespace of their own: it mounts a /proc of that pid namespace
// (the slot's processes alone) and unmounts every other slot, joins the
// slot's cgroup, takes the unprivileged ids when the program runs as
// root, keeps to the program's processors, drops every capability, makes
// itself not dumpable, and enters the keeper's filter (sandbox_filter.h),
// which its children inherit. Then, per request of the helper over its
// socket (descriptor 5: the start packet as the program sent it, the
// archive alongside), it starts one child with the one child start
// (child_launch.h), which enters the slot's Landlock ruleset as a domain
// of its own (or a ruleset sent for that start alone) and keeps the
// keeper's filter. The keeper leaves every signal at its default, so the
// kernel drops each one a child sends it (it is the namespace's init). It waits for the child through
// its pidfd, ends it at its time limit or on the helper's Kill (so a
// start costs the helper no wait, and the slots' limits run side by side),
// ends everything it left (kill of -1: the whole pid namespace but the
// keeper) and sends the program one report, over a socket of its own:
// how the child ended (a full folder counts as capped) and its wait
// status, with the slot's folder beside it, or why it could not start.
//
// The keeper ends with the helper (PR_SET_PDEATHSIG, and an end of file
// on its socket); when it ends, the kernel ends its pid namespace.
#pragma once

#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/sandbox/sandbox_root.h"

namespace platform::sandbox {

struct KeeperSetUp {
  const RootIds* ids = nullptr;
  const cpu_set_t* processors = nullptr;                 // the program's own, which the helper gave up for one
  const std::vector<std::string>* otherSlots = nullptr;  // unmounted in the keeper's mount namespace
  std::string directory;                                 // the slot's folder, where each child starts
  int cgroup = -1;                                       // the slot's cgroup.procs, -1 for none
  int ruleset = -1;                                      // the slot's Landlock ruleset, -1 for none
  int null = -1;                                         // /dev/null
  int folder = -1;                                       // the slot's folder, O_RDONLY
  int reports = -1;                                      // the keeper's end of its socket to the program
};

struct Keeper {
  pid_t pid = 0;
  int socket = -1;  // the helper's end
};

// Starts the keeper on the helper's stack (its own copy of it); false
// with errno in `error`.
bool StartKeeper(const KeeperSetUp& setUp, char* stackTop, Keeper& keeper, int& error);

// Ends the keeper, and with it whatever runs in its pid namespace.
void StopKeeper(Keeper& keeper);

// Clears every capability set of the caller; true when they are empty.
bool DropCapabilities();

}  // namespace platform::sandbox
