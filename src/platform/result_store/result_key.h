// What a kept extraction result is kept under: the archive's host identity
// and state, and the context that shapes what an extraction yields (the
// extractor file's content, the host tool it runs, the file size cap, the
// confinement of the child).
//
// Racily clean (git's rule): a change made to an archive within one tick
// of the file system's clock of the look at it may leave its times alone,
// so a result is trusted only when the archive's modification and change
// times are at least one tick older than the moment of that look. The
// tick is two of the kernel's coarse clock steps (file times are taken
// from that clock, which trails the fine one by up to a step), and two
// seconds where the times are whole seconds (FAT, or a file system
// without sub-second times) or the file system is FAT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::result_store {

// The archive as one look (a stat) found it, with the real clock read
// right before that look.
struct ArchiveState {
  bool known = false;  // the host file was found and is a regular file
  std::string hostPath;
  std::string dosPath;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::int64_t changed = 0;   // nanoseconds since the epoch
  std::int64_t lookedAt = 0;  // nanoseconds since the epoch, before the stat
  std::int64_t tick = 0;      // the file system's timestamp granularity, nanoseconds
};

// Looks at the host file: the DOS view's own look when it took one within
// its tick and nothing changed since (the look that found the file for
// the candidate test), else a stat now; state.known false when it is not
// a regular file.
void LookAtArchive(const std::string& hostPath, std::string_view dosPath, ArchiveState& state);

// The granularity of timestamps for a file: `fileSystemType` as statfs
// gives it, the file's times, and the coarse clock's step.
std::int64_t TimestampTick(std::int64_t fileSystemType, std::int64_t modified, std::int64_t changed,
                           std::int64_t coarseStep);

// A result taken at `kept` is for the archive now at `now`: the same
// host file, the same state, and not racily clean at the look it was
// taken under.
bool SameArchiveState(const ArchiveState& kept, const ArchiveState& now);
bool IsRacilyClean(const ArchiveState& state);

// The confinement an extractor child runs under: the sandbox's mode and
// the kernel's Landlock ABI ("namespaces landlock-6", "fallback
// no-landlock"), and the bounds of an extraction, which a tool may meet
// without being ended ("cgroup memory-268435456 processes-64").
std::string SandboxMode();

// The context text of a result: the extractor's identity (see
// ExtractorIdentity), the size cap and the sandbox mode, each on a line of
// its own after a version of the key's form.
std::string ResultContext(std::string_view extractorIdentity, std::uint64_t fileBytes, std::string_view sandboxMode);
// The context of a type kept alone (a file that is not an archive an
// extractor takes): the type by content depends on nothing but the file
// and its DOS path.
std::string TypeContext();

}  // namespace platform::result_store
