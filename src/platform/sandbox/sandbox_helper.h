// The extractors' sandbox, as the program sees it: one helper process
// per run (sandbox_inside.h) whose slot keepers start every child on
// request and report its end, or, where the kernel refuses the
// namespaces, the fallback in the program itself.
//
// LUMVEK_SANDBOX: unset or empty, the sandbox where the kernel allows it
// and the fallback with one warning on stderr ("LUMVEK: warning: ...")
// where not; "require", a start-up error instead of the fallback;
// "fallback", the fallback without trying (no warning: it was asked for).
// Any other value is a start-up error. Under "require" a helper that ends
// during the run (killed from outside) stops the run: the notice the
// program set is called, else one "LUMVEK: ..." line, and exit 255; without
// it, the rest of the run takes the fallback after one warning.
//
// Run as root, the sandbox has no user namespace: its children run as
// uid and gid 65534 (nobody), without capabilities. Run as another user,
// the user namespace maps that user alone, as itself.
//
// The fallback keeps what every child gets (child_process.h: Landlock,
// its scopes, the file cap, no_new_privs) and adds the system-call
// filter (sandbox_filter.h), a session of the child's own, the program as
// the subreaper of whatever a child leaves, and the end of every such
// process after the child. It cannot keep a child from reading what
// Landlock does not cover, nor, without Landlock, from the host's files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/child_start/child_process.h"
#include "platform/dos_types.h"

namespace platform::sandbox {

using child_start::ChildCommand;
using child_start::RunningChild;

// Reads LUMVEK_SANDBOX once per process (later calls do nothing). Under
// "require" the helper starts now, and a kernel that refuses is a false
// with one line for the user (as is a bad value); else the helper starts
// when the first child needs it, and a sandbox that cannot start then
// gives the fallback with the one warning: a run that starts no child
// (every archive answered by the result store) starts no helper.
bool StartSandbox(std::string& problem);
// How the warning of a sandbox that cannot start begins, after
// "LUMVEK: warning: " (a many-areas run says it once for all its areas).
inline constexpr std::string_view kSandboxCannotStart = "the extractors' sandbox cannot start (";

// "namespaces" or "fallback": the mode children start in (bringing the
// sandbox up first when it is not yet); a key for reports and tests.
const char* SandboxModeName();

// Whether the helper runs; brings the sandbox up first when it is not yet.
bool SandboxActive();

// The mode children start in, without bringing the sandbox up: while its
// helper waits for the first child, the sandbox it is to start
// ("namespaces"). For the run's closing line and the result store's key.
const char* PlannedSandboxModeName();
// Whether the helper still waits for the first child to start it.
bool SandboxDeferred();

// Whether the helper ended under "require": no child may start then.
bool SandboxLost();

// Called once when the helper ends under "require"; it should end the run
// (exit 255). One that returns gets the plain line and the exit.
using SandboxLostNotice = void (*)();
void SetSandboxLostNotice(SandboxLostNotice notice);

// Children in the helper: the start only asks (a start error comes with
// the wait), the wait copies the child's description files out into the
// command's work directory when it ended by itself, the end kills it.
DosError StartInSandbox(const ChildCommand& command, RunningChild& running);
std::uint16_t WaitInSandbox(RunningChild& running);
void EndInSandbox(RunningChild& running);

// The archive of a command as the child gets it, on its descriptor 3:
// a sealed copy in memory (up to 256 MiB), which names no host path and
// cannot be written, truncated or reopened for writing; a larger one is
// the file itself, opened read-only, with `unguarded` set where Landlock
// cannot keep a child from writing it (no Landlock, or an ABI before 3)
// or the sandbox's unprivileged user cannot open it again: the sandbox
// then gives it no child. -1 when the command names none or it cannot be
// opened. The caller closes it.
int ArchiveForChild(const ChildCommand& command, bool& unguarded);

// Stops the helper (the kernel ends whatever still runs in it); for the
// exit and for tests that compare modes.
void StopSandbox();

}  // namespace platform::sandbox
