// The one start of a child that runs an extractor, for the program's own
// start (confined_child.h) and the slot keepers of the sandbox
// (sandbox_keeper.h).
//
// The child is started vfork-style (CLONE_VM | CLONE_VFORK on a stack of
// the caller's): posix_spawn cannot enter a Landlock domain, and the
// caller is held until the child has called exec or given up, so one
// stack serves every start and the start's error is read back safely.
// The child routine makes only plain system calls, in this order: into
// its cgroup (while it may still write there), the caller's own steps
// (`prepare`: its ids, its mounts, its session), then what every child
// gets: /dev/null on 0 to 2, its archive on 3 and no other descriptor,
// its work directory, the file size, core, address space and process
// count limits, no new privileges, its Landlock domain and the
// system-call filter, the ordinary signal mask, and the exec.
//
// The filter may be entered already (a child started by a process that
// runs under it inherits it): `filter` is then null.
#pragma once

#include <linux/filter.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::sandbox {

// The clean environment every extractor gets: PATH=/usr/local/bin:
// /usr/bin:/bin, HOME and TMPDIR its work directory, LC_ALL=C.
struct ChildEnvironment {
  std::vector<std::string> variables;
  std::vector<char*> pointers;  // into `variables`, ending in a null
};
void MakeChildEnvironment(const std::string& directory, ChildEnvironment& environment);

// What the child routine needs, laid out by the caller: the child shares
// its memory until the exec.
struct ChildLaunch {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* environment = nullptr;
  const char* directory = nullptr;
  int null = -1;         // /dev/null, above 3
  int archive = -1;      // for descriptor 3, above it; -1 for none
  int ruleset = -1;      // the Landlock domain, above 3; -1 for none
  int cgroup = -1;       // the slot's cgroup.procs, -1 for none
  bool grouped = false;  // in the slot's cgroup already, through its parent
  rlim_t fileBytes = RLIM_INFINITY;
  // Without a cgroup, the address space and process counts bound the
  // extraction; with one, these wider ones still hold.
  rlim_t memoryBytes = RLIM_INFINITY;
  rlim_t processes = RLIM_INFINITY;
  rlim_t memoryBesideCgroup = RLIM_INFINITY;
  rlim_t processesBesideCgroup = RLIM_INFINITY;
  const sock_fprog* filter = nullptr;  // null: entered already
  // The caller's own steps, in the child, after the cgroup: 0, or the
  // errno that stops the start.
  int (*prepare)(void* context) = nullptr;
  void* context = nullptr;
  int error = 0;  // set by the child when it cannot exec
};

// Starts the child with CLONE_VM | CLONE_VFORK and `namespaces` (clone
// flags) and, where `pidfd` is given, a pidfd for it (-1 on a kernel
// before 5.2, where `pidfdOptional` lets it start without one). The
// child's id, or -1 with `error` set when it could not start or gave up
// before its exec (it is waited for then).
pid_t LaunchChild(ChildLaunch& launch, char* stackTop, int namespaces, int* pidfd, bool pidfdOptional, int& error);

}  // namespace platform::sandbox
