#include "platform/sandbox/extraction_bounds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <string_view>

namespace platform::sandbox {

namespace {

struct Groups {
  bool decided = false;
  bool opened = false;       // OpenCgroupSubtree ran
  std::string own;           // the program's group at the start
  std::string leaf;          // where the program moved to open its group up
  std::string run;           // the run's group; empty without cgroups
  std::map<int, int> slots;  // slot -> its group's cgroup.procs
};
Groups State;

std::string ReadSmall(const std::string& path) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return {};
  std::string text(8192, '\0');
  std::size_t have = 0;
  for (ssize_t got; have < text.size() && (got = read(file, text.data() + have, text.size() - have)) > 0;) {
    have += static_cast<std::size_t>(got);
  }
  close(file);
  text.resize(have);
  return text;
}

bool WriteText(const std::string& path, std::string_view text) {
  const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0) return false;
  const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(file);
  return written;
}

bool HasWord(const std::string& list, std::string_view word) {
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of(" \n", at);
    const std::size_t length = (end == std::string::npos ? list.size() : end) - at;
    if (std::string_view(list).substr(at, length) == word) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Whether the group's children may have both controllers.
bool ChildrenBounded(const std::string& group) {
  const std::string control = ReadSmall(group + "/cgroup.subtree_control");
  return HasWord(control, "memory") && HasWord(control, "pids");
}

std::string Field(const std::string& line, int index) {
  std::size_t at = 0;
  for (int i = 0; i < index; ++i) {
    at = line.find(' ', at);
    if (at == std::string::npos) return {};
    ++at;
  }
  return line.substr(at, line.find(' ', at) - at);
}

// The program's cgroup v2 folder, and the hierarchy's mount point; empty
// without a cgroup2 mount that shows it.
std::string OwnGroup(std::string& top) {
  const std::string mounts = ReadSmall("/proc/self/mountinfo");
  std::string root;
  for (std::size_t at = 0; at < mounts.size();) {
    const std::size_t end = mounts.find('\n', at);
    const std::string line = mounts.substr(at, end - at);
    at = end == std::string::npos ? mounts.size() : end + 1;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    root = Field(line, 3);
    top = Field(line, 4);
    break;
  }
  if (top.empty() || top.find('\\') != std::string::npos || root.find('\\') != std::string::npos) return {};
  const std::string groups = ReadSmall("/proc/self/cgroup");
  const std::size_t at = groups.rfind("0::", 0) == 0 ? 0 : groups.find("\n0::");
  if (at == std::string::npos) return {};
  const std::size_t start = groups.find("::", at) + 2;
  std::string path = groups.substr(start, groups.find('\n', start) - start);
  if (root != "/") {
    if (path.rfind(root, 0) != 0) return {};
    path = path.substr(root.size());
  }
  while (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.empty() && path.front() != '/') path = "/" + path;
  return top + path;
}

std::string RunName() {
  return "lumvek-" + std::to_string(getpid());
}

// The run's group beneath `base`, its children given both controllers.
bool MakeRunGroup(const std::string& base) {
  const std::string run = base + "/" + RunName();
  if (mkdir(run.c_str(), 0755) != 0) return false;
  if (!WriteText(run + "/cgroup.subtree_control", "+memory +pids")) {
    rmdir(run.c_str());
    return false;
  }
  State.run = run;
  return true;
}

// A group removed once the last of its processes is gone (a killed one
// takes a moment to leave).
void RemoveGroup(const std::string& path) {
  for (int tries = 0; tries < 200; ++tries) {
    if (rmdir(path.c_str()) == 0 || errno != EBUSY) return;
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
  }
}

void RemoveGroups() {
  for (const auto& [slot, procs] : State.slots) {
    close(procs);
    RemoveGroup(State.run + "/job-" + std::to_string(slot));
  }
  State.slots.clear();
  if (!State.run.empty()) RemoveGroup(State.run);
  State.run.clear();
  // The program goes back to where it was, and its group as it was.
  if (!State.leaf.empty() && WriteText(State.own + "/cgroup.subtree_control", "-memory -pids") &&
      WriteText(State.own + "/cgroup.procs", "0")) {
    rmdir(State.leaf.c_str());
  }
}

void ArmRemoval() {
  static bool armed = false;
  if (!armed) std::atexit(RemoveGroups);
  armed = true;
}

}  // namespace

void OpenCgroupSubtree() {
  if (State.opened) return;
  State.opened = true;
  std::string top;
  const std::string own = OwnGroup(top);
  if (own.empty() || own == top || ChildrenBounded(own)) return;
  const std::string controllers = ReadSmall(own + "/cgroup.controllers");
  if (!HasWord(controllers, "memory") || !HasWord(controllers, "pids")) return;
  const std::string leaf = own + "/" + RunName() + ".run";
  if (mkdir(leaf.c_str(), 0755) != 0) return;
  if (!WriteText(leaf + "/cgroup.procs", "0")) {
    rmdir(leaf.c_str());
    return;
  }
  // Refused while another process is in the group.
  if (WriteText(own + "/cgroup.subtree_control", "+memory +pids")) {
    State.own = own;
    State.leaf = leaf;
    ArmRemoval();
    return;
  }
  WriteText(own + "/cgroup.procs", "0");
  rmdir(leaf.c_str());
}

void PrepareExtractionBounds() {
  if (State.decided) return;
  State.decided = true;
  std::string top;
  const std::string own = OwnGroup(top);
  if (own.empty()) return;
  // The nearest group whose children may have both controllers, and in
  // which the program may move its children.
  for (std::string group = own;; group = group.substr(0, group.rfind('/'))) {
    if (ChildrenBounded(group) && access((group + "/cgroup.procs").c_str(), W_OK) == 0 && MakeRunGroup(group)) break;
    if (group.size() <= top.size()) break;
  }
  if (State.run.empty()) {
    OpenCgroupSubtree();
    if (!State.leaf.empty()) MakeRunGroup(own);
  }
  if (!State.run.empty()) ArmRemoval();
}

bool ExtractionCgroups() {
  PrepareExtractionBounds();
  return !State.run.empty();
}

const char* ExtractionBoundsName() {
  return ExtractionCgroups() ? "cgroup" : "rlimits";
}

int SlotCgroup(int slot, std::uint64_t memoryBytes, unsigned processes) {
  if (!ExtractionCgroups()) return -1;
  if (const auto known = State.slots.find(slot); known != State.slots.end()) return known->second;
  const std::string job = State.run + "/job-" + std::to_string(slot);
  if (mkdir(job.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  // No swap to grow into, and a job past its memory ended whole.
  WriteText(job + "/memory.swap.max", "0");
  WriteText(job + "/memory.oom.group", "1");
  const int procs = open((job + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  if (procs < 0 || !WriteText(job + "/memory.max", std::to_string(memoryBytes)) ||
      !WriteText(job + "/pids.max", std::to_string(processes))) {
    if (procs >= 0) close(procs);
    rmdir(job.c_str());
    return -1;
  }
  State.slots[slot] = procs;
  return procs;
}

}  // namespace platform::sandbox
