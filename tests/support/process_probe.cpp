#include "support/process_probe.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "support/test_tree.h"

namespace testing_support {

namespace {

// The kernel puts a NUL after each argument, so "sh", "-c" comes out as "sh -c " and a search text
// may span two words.
std::string CommandLine(const std::string& pid) {
  std::string line = ReadHostFile("/proc/" + pid + "/cmdline");
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  return line;
}

pid_t ParentOf(const std::string& pid) {
  const std::string status = ReadHostFile("/proc/" + pid + "/status");
  // The newline in front ties the match to the start of a line, and 7 is the length of the whole
  // mark; stoi then stops at the end of that line.
  const std::size_t at = status.find("\nPPid:\t");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::stoi(status.substr(at + 7)));
}

std::vector<std::string> AllPids() {
  std::vector<std::string> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(name);
  }
  return pids;
}

}  // namespace

std::vector<pid_t> DescendantsRunning(pid_t root, const std::string& part) {
  std::map<pid_t, pid_t> parents;
  const std::vector<std::string> pids = AllPids();
  for (const std::string& pid : pids) parents[std::stoi(pid)] = ParentOf(pid);
  std::vector<pid_t> found;
  for (const std::string& pid : pids) {
    const pid_t number = std::stoi(pid);
    bool below = false;
    // The climb starts at the parent, so `root` itself is never reported. With root 10 and the
    // chain 30, 20, 10, process 30 is found on the second step. A parent missing from the map ends
    // the climb as 0, and so does reaching pid 1.
    for (pid_t up = parents[number]; up > 1 && !below; up = parents.count(up) != 0 ? parents[up] : 0) {
      below = up == root;
    }
    if (below && CommandLine(pid).find(part) != std::string::npos) found.push_back(number);
  }
  return found;
}

pid_t AwaitDescendant(pid_t root, const std::string& part) {
  for (int look = 0; look < 3000; ++look) {
    const std::vector<pid_t> found = DescendantsRunning(root, part);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

std::vector<pid_t> ProcessesRunning(const std::string& part) {
  std::vector<pid_t> found;
  for (const std::string& pid : AllPids()) {
    // The calling process is looked at too, so a test whose own command line holds `part` finds
    // itself.
    if (CommandLine(pid).find(part) != std::string::npos) found.push_back(std::stoi(pid));
  }
  return found;
}

bool IsGoneOrZombie(pid_t pid) {
  for (int look = 0; look < 500; ++look) {
    const std::string status = ReadHostFile("/proc/" + std::to_string(pid) + "/status");
    // An empty status means that the entry in /proc can no longer be read.
    if (status.empty() || status.find("State:\tZ") != std::string::npos ||
        status.find("State:\tX") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

pid_t SignalWhenFileAppears(const std::string& path, pid_t target, int signal) {
  const pid_t watcher = fork();
  // The caller goes on with the watcher's pid, or -1 when the fork failed. Below here runs the
  // child, which leaves through _exit so that it neither flushes the test's buffered output a
  // second time nor runs its exit handlers.
  if (watcher != 0) return watcher;
  for (int look = 0; look < 3000; ++look) {
    if (access(path.c_str(), F_OK) == 0) {
      kill(target, signal);
      _exit(0);
    }
    usleep(10000);
  }
  _exit(1);
}

pid_t SignalWhenDescendantRuns(const std::string& part, pid_t target, int signal) {
  const pid_t watcher = fork();
  if (watcher != 0) return watcher;
  if (AwaitDescendant(target, part) == 0) _exit(1);
  kill(target, signal);
  _exit(0);
}

}  // namespace testing_support
