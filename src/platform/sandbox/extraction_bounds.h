// The memory and process bound of each extraction: everything one
// archive's tool starts, together.
//
// Where the program may make cgroups (cgroup v2 with the memory and pids
// controllers: run as root with a writable hierarchy, or in a subtree
// delegated to its user, as systemd's Delegate=yes gives a service), each
// job slot gets a group of its own, with memory.max, memory.swap.max 0,
// memory.oom.group 1 and pids.max; a child joins its slot's group before
// its exec, so the tool and all it starts share the bound, and a job past
// its memory is ended whole. The groups sit in a group of the run's own,
// "lumvek-<pid>", beneath the nearest group of the program's own or above
// it whose children have both controllers and that it may write; failing
// that, a group the program alone is in is opened up (the program moves to
// "lumvek-<pid>.run" inside it, and its children get both controllers).
// The run's groups are removed when it ends.
//
// Elsewhere each child gets RLIMIT_AS at the memory bound (per process)
// and RLIMIT_NPROC at the process bound (counted over every process of the
// user it runs as, not per extraction).
#pragma once

#include <cstdint>

namespace platform::sandbox {

// Decides once per process, before the sandbox's helper starts (its
// children must start in the group the program ends up in).
void PrepareExtractionBounds();

// The program's own group opened up for children with both controllers
// when it is alone in it, so that runs it starts (the areas run) find a
// place for their groups; once per process.
void OpenCgroupSubtree();

// Whether each slot gets a cgroup; "cgroup" or "rlimits", for --version.
bool ExtractionCgroups();
const char* ExtractionBoundsName();

// The slot's group's cgroup.procs, open for writing (close-on-exec, kept
// by the program), made with the bounds given on first use; -1 without
// cgroups or when it cannot be made.
int SlotCgroup(int slot, std::uint64_t memoryBytes, unsigned processes);

}  // namespace platform::sandbox
