#include "platform/child_start/area_processes.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>

#include "platform/child_start/child_wait.h"
#include "platform/process/stop_signals.h"

namespace platform::child_start {

namespace {

constexpr std::size_t kLongestLine = 65536;

struct AreaProcess {
  pid_t pid = 0;
  int out = -1;
  int err = -1;
  std::string outPending;
  std::string errPending;
  timespec start{};
};

std::map<int, AreaProcess> Processes;
std::deque<AreaProcessEvent> Ready;
int LastId = 0;

double SecondsSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void CloseQuietly(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

// Whole lines of what arrived; the rest waits for more.
void SplitLines(int id, AreaProcessEvent::Kind kind, std::string& pending, bool atEnd) {
  for (;;) {
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos && pending.size() < kLongestLine && !(atEnd && !pending.empty())) return;
    const std::size_t take = end == std::string::npos ? std::min(pending.size(), kLongestLine) : end;
    AreaProcessEvent event;
    event.kind = kind;
    event.id = id;
    event.line = pending.substr(0, take);
    pending.erase(0, end == std::string::npos ? take : end + 1);
    Ready.push_back(std::move(event));
  }
}

void Drain(int id, AreaProcess& process, bool fromOut) {
  int& descriptor = fromOut ? process.out : process.err;
  std::string& pending = fromOut ? process.outPending : process.errPending;
  char buffer[16384];
  const ssize_t got = read(descriptor, buffer, sizeof(buffer));
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  const auto kind = fromOut ? AreaProcessEvent::Kind::OutLine : AreaProcessEvent::Kind::ErrLine;
  if (got <= 0) {
    SplitLines(id, kind, pending, true);
    CloseQuietly(descriptor);
    return;
  }
  pending.append(buffer, static_cast<std::size_t>(got));
  SplitLines(id, kind, pending, false);
}

// A child whose pipes are both closed is waited for and reported.
void ReapClosed() {
  for (auto it = Processes.begin(); it != Processes.end();) {
    AreaProcess& process = it->second;
    if (process.out >= 0 || process.err >= 0) {
      ++it;
      continue;
    }
    const int status = ReapChild(process.pid);
    AreaProcessEvent event;
    event.kind = AreaProcessEvent::Kind::Ended;
    event.id = it->first;
    event.seconds = SecondsSince(process.start);
    if (WIFEXITED(status)) event.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) event.signal = WTERMSIG(status);
    Ready.push_back(std::move(event));
    it = Processes.erase(it);
  }
}

// Why a child did not come to its program: the step and its errno, sent
// up a pipe that the exec closes.
struct StartFailure {
  int step = 0;
  int error = 0;
};

enum Step { kDirectory = 1, kGroups, kGroup, kUser, kProgram };

const char* StepName(int step) {
  switch (step) {
    case kDirectory:
      return "chdir";
    case kGroups:
      return "setgroups";
    case kGroup:
      return "setgid";
    case kUser:
      return "setuid";
    default:
      return "exec";
  }
}

[[noreturn]] void FailStart(int pipe, int step) {
  const StartFailure report{step, errno};
  if (write(pipe, &report, sizeof report) < 0) {
    // The parent sees the end of the pipe with nothing in it: an exec.
  }
  _exit(127);
}

// In the new process: the signals of a fresh program, stdin on /dev/null,
// stdout and stderr on the pipes, the area's user (groups, then group,
// then user: each step needs the one before), the start directory, and
// the program.
[[noreturn]] void StartChild(const std::string& program, const std::vector<char*>& arguments,
                             const std::vector<char*>& variables, const std::string& directory, const AreaUser& user,
                             const std::vector<gid_t>& groups, int null, int out, int err, int failure) {
  for (int signal : process::kStopSignals) std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) FailStart(failure, kProgram);
  if (user.change) {
    if (setgroups(groups.size(), groups.data()) != 0) FailStart(failure, kGroups);
    if (setgid(user.gid) != 0) FailStart(failure, kGroup);
    if (setuid(user.uid) != 0) FailStart(failure, kUser);
  }
  // As the user: a drive root it may not enter is its own failure.
  if (chdir(directory.c_str()) != 0) FailStart(failure, kDirectory);
  execve(program.c_str(), arguments.data(), variables.data());
  FailStart(failure, kProgram);
}

}  // namespace

std::string RunningBinaryPath() {
  char binary[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", binary, sizeof(binary) - 1);
  if (length <= 0) return {};
  return std::string(binary, static_cast<std::size_t>(length));
}

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes,
                                         const std::vector<std::string>& removed) {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  for (char** item = environ; item != nullptr && *item != nullptr; ++item) {
    const std::string text = *item;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    if (values.emplace(name, text.substr(equals + 1)).second) order.push_back(name);
  }
  for (const auto& [name, value] : changes) {
    if (values.count(name) == 0) order.push_back(name);
    values[name] = value;
  }
  std::vector<std::string> environment;
  for (const std::string& name : order) {
    if (std::find(removed.begin(), removed.end(), name) != removed.end()) continue;
    environment.push_back(name + "=" + values[name]);
  }
  return environment;
}

int SpawnAreaProcess(const std::string& program, const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, const std::string& directory, const AreaUser& user,
                     std::string& problem) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int failure[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(failure, O_CLOEXEC) != 0) {
    problem = std::string("no pipe: ") + std::strerror(errno);
    for (int descriptor : {out[0], out[1], err[0], err[1]}) {
      if (descriptor >= 0) close(descriptor);
    }
    return 0;
  }
  std::vector<char*> arguments = Pointers(argv);
  std::vector<char*> variables = Pointers(environment);
  const std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = null < 0 ? -1 : fork();
  if (pid == 0) StartChild(program, arguments, variables, directory, user, groups, null, out[1], err[1], failure[1]);
  const int forkError = errno;
  for (int descriptor : {out[1], err[1], failure[1], null}) {
    if (descriptor >= 0) close(descriptor);
  }
  StartFailure report{};
  ssize_t got = -1;
  if (pid > 0) {
    while ((got = read(failure[0], &report, sizeof report)) < 0 && errno == EINTR) {
    }
  }
  close(failure[0]);
  if (pid < 0 || got > 0) {
    problem = pid < 0 ? std::string("no process: ") + std::strerror(forkError)
                      : std::string(StepName(report.step)) + ": " + std::strerror(report.error);
    if (pid > 0) ReapChild(pid);
    close(out[0]);
    close(err[0]);
    return 0;
  }
  AreaProcess process;
  process.pid = pid;
  process.out = out[0];
  process.err = err[0];
  clock_gettime(CLOCK_MONOTONIC, &process.start);
  Processes[++LastId] = std::move(process);
  return LastId;
}

bool NextAreaProcessEvent(AreaProcessEvent& event, int timeoutMs) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (;;) {
    if (!Ready.empty()) {
      event = std::move(Ready.front());
      Ready.pop_front();
      return true;
    }
    if (Processes.empty()) return false;
    std::vector<pollfd> watched;
    std::vector<std::pair<int, bool>> owners;
    for (auto& [id, process] : Processes) {
      if (process.out >= 0) {
        watched.push_back({process.out, POLLIN, 0});
        owners.emplace_back(id, true);
      }
      if (process.err >= 0) {
        watched.push_back({process.err, POLLIN, 0});
        owners.emplace_back(id, false);
      }
    }
    const int left = timeoutMs - static_cast<int>(SecondsSince(deadline) * 1000);
    if (left <= 0 && Ready.empty()) return false;
    const int ready = poll(watched.data(), watched.size(), left);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (ready == 0) return false;
      // A stop signal: the caller looks at it.
      if (process::InterruptRequested()) return false;
      continue;
    }
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      Drain(owners[i].first, Processes[owners[i].first], owners[i].second);
    }
    ReapClosed();
  }
}

int RunningAreaProcesses() {
  int ending = 0;
  for (const AreaProcessEvent& event : Ready) ending += event.kind == AreaProcessEvent::Kind::Ended ? 1 : 0;
  return static_cast<int>(Processes.size()) + ending;
}

void StopAreaProcesses() {
  for (auto& [id, process] : Processes) kill(process.pid, SIGTERM);
}

}  // namespace platform::child_start
