#include "platform/sandbox/sandbox_fallback.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_start/child_wait.h"

namespace platform::sandbox {

namespace {

// A process that forks as fast as it is ended still ends: each round ends
// what the last one left.
constexpr int kMostRounds = 256;

std::string ReadSmallFile(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::string text(4096, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) text.resize(text.size() * 2);
    const ssize_t got = read(file, text.data() + have, text.size() - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(file);
  text.resize(have);
  return text;
}

std::vector<pid_t> ChildrenOfProgram() {
  const pid_t self = getpid();
  const std::string text =
      ReadSmallFile("/proc/" + std::to_string(self) + "/task/" + std::to_string(self) + "/children");
  std::vector<pid_t> children;
  const char* at = text.c_str();
  while (*at != '\0') {
    char* end = nullptr;
    const long pid = std::strtol(at, &end, 10);
    if (end == at) break;
    if (pid > 0) children.push_back(static_cast<pid_t>(pid));
    at = end;
    while (*at == ' ' || *at == '\n') ++at;
  }
  return children;
}

}  // namespace

void BecomeSubreaper() {
  static const bool done = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  (void)done;
}

unsigned long long ProcessStartTime(pid_t pid) {
  const std::string text = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold anything: the fields follow its last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  const char* at = text.c_str() + close + 1;
  for (int field = 3; field < 22 && *at != '\0'; ++field) {
    while (*at == ' ') ++at;
    while (*at != ' ' && *at != '\0') ++at;
  }
  return std::strtoull(at, nullptr, 10);
}

void EndOrphans(unsigned long long since, const std::set<pid_t>& running) {
  for (int round = 0; round < kMostRounds; ++round) {
    bool ended = false;
    for (const pid_t child : ChildrenOfProgram()) {
      if (running.contains(child)) continue;
      const unsigned long long started = ProcessStartTime(child);
      if (started == 0 || started < since) continue;
      kill(child, SIGKILL);
      child_start::ReapChild(child);
      ended = true;
    }
    if (!ended) return;
  }
}

}  // namespace platform::sandbox
