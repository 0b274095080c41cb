// The messages between the program and the sandbox's helper, over one
// SOCK_SEQPACKET socket pair: one request or report a packet, descriptors
// passed alongside (SCM_RIGHTS). A slot's keeper sends its reports of the
// slot's children to the program over a socket pair of its own, whose end
// the helper hands the program when the keeper starts; the helper reports
// a start itself when it cannot pass it on, or when its keeper ended.
#pragma once

#include <cstdint>

namespace platform::sandbox {

enum class SandboxRequest : std::uint32_t {
  Start = 1,    // head, then program path, argv and (with an archive) its name, as NUL-ended texts; its descriptor
  AddTool = 2,  // head (tool number in `tool`); the tool file's descriptor
  Kill = 3,     // head (slot): end the slot's child now
  Bound = 4,    // head (slot); the cgroup.procs of the slot's cgroup, which its children join
  Ruleset = 5,  // helper to keeper only: the Landlock ruleset of the next start alone, in place of the slot's
};

struct SandboxRequestHead {
  SandboxRequest kind;
  std::int32_t slot;
  std::uint32_t seconds;
  std::uint32_t tool;
  std::uint64_t fileBytes;
  std::uint32_t words;  // program path and argv, in that order (the archive's name not counted)
  std::uint32_t hasArchive;
  std::uint64_t memoryBytes;  // without the slot's cgroup: RLIMIT_AS
  std::uint32_t processes;    // without the slot's cgroup: RLIMIT_NPROC
  std::uint32_t start;        // Start and Kill: the program's number of the start, in its report
};

enum class SandboxEnd : std::uint32_t {
  Ended = 0,        // the child ended by itself: `status` says how
  TimedOut = 1,     // ended at the time limit
  Capped = 2,       // its folder filled up (the size or the file count)
  Killed = 3,       // ended on the program's request
  StartFailed = 4,  // never ran: `error` is the errno
  Ready = 5,        // the helper's first report: the sandbox stands (error 0) or why not
  Keeper = 6,       // from the helper: the slot's keeper is new, the socket of its reports alongside
};

struct SandboxReport {
  std::int32_t slot;
  SandboxEnd end;
  std::int32_t status;  // as waitpid gives it
  std::int32_t error;
  std::uint32_t step;   // for Ready with an error: which step of the set-up failed
  std::uint32_t start;  // the start it reports on; a report of an earlier start is stale
};

inline constexpr std::size_t kLargestSandboxRequest = 64 * 1024;
// The child's folder inside the sandbox, and the archive's name there.
inline constexpr const char* kSandboxSlots = "/slots";
// A slot's archive is /in/<slot>/<its own name>, a link to /proc/self/fd/3.
inline constexpr const char* kSandboxArchives = "/in";
inline constexpr const char* kSandboxTools = "/tools";
// The archive is the child's descriptor 3.
inline constexpr int kSandboxArchiveDescriptor = 3;
// A slot keeper's socket to the helper (sandbox_keeper.h), and the one
// its reports go out on, straight to the program.
inline constexpr int kKeeperSocket = 5;
inline constexpr int kKeeperReports = 8;

}  // namespace platform::sandbox
