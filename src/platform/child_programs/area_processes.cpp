/*
 * Runs child processes and merges their output and endings into one queue of events.
 * SpawnAreaProcess starts a child on two pipes and records it; NextAreaProcessEvent polls the
 * pipes, cuts what arrives into lines and queues an ending once both pipes of a child are closed.
 * The records and the queue are shared by these functions without a lock, so calls belong on one
 * thread. The caller has to keep asking for events: nothing else here empties the pipes or waits
 * for the children.
 */
#include "platform/child_programs/area_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>

#include "platform/process/startup.h"

namespace platform::child_programs {

namespace {

constexpr std::size_t kLongestLine = 65536;

// A descriptor of -1 means that pipe has been closed; both at -1 make the record ready for
// ReapClosed.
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

// The pointers lead into the strings of `texts`, which must stay unchanged until the spawn is
// done. The closing null ends the list, as exec expects.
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
    // With "ab\ncd" pending, "ab" becomes an event and "cd" stays until its LF comes or the pipe
    // ends. At the end an empty rest also returns here, which ends the loop.
    if (end == std::string::npos && pending.size() < kLongestLine && !(atEnd && !pending.empty())) return;
    const std::size_t take = end == std::string::npos ? std::min(pending.size(), kLongestLine) : end;
    AreaProcessEvent event;
    event.kind = kind;
    event.id = id;
    event.line = pending.substr(0, take);
    // A found LF is dropped with its line; a piece cut without one loses no byte.
    pending.erase(0, end == std::string::npos ? take : end + 1);
    Ready.push_back(std::move(event));
  }
}

void Drain(int id, AreaProcess& process, bool fromOut) {
  int& descriptor = fromOut ? process.out : process.err;
  std::string& pending = fromOut ? process.outPending : process.errPending;
  char buffer[16384];
  // One read for each poll result: the pipe is blocking, so a second read could hang on a quiet
  // child.
  const ssize_t got = read(descriptor, buffer, sizeof(buffer));
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  const auto kind = fromOut ? AreaProcessEvent::Kind::OutLine : AreaProcessEvent::Kind::ErrLine;
  // End of file and a real read error are treated alike: an unfinished last line is still passed
  // on before the pipe closes.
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
    // waitpid blocks, so it is held back until both pipes are closed. This also puts the ending
    // behind all lines of that child in the queue.
    if (process.out >= 0 || process.err >= 0) {
      ++it;
      continue;
    }
    int status = 0;
    while (waitpid(process.pid, &status, 0) == -1 && errno == EINTR) {
    }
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

}  // namespace

std::string RunningBinaryPath() {
  char binary[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", binary, sizeof(binary) - 1);
  if (length <= 0) return {};
  return std::string(binary, static_cast<std::size_t>(length));
}

// The first of duplicate names wins and entries without "=" are dropped. Removal comes last, so it
// also beats a change: A=1, B=2 with changes B=3, C=4 and A removed gives B=3, C=4.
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
                     const std::vector<std::string>& environment, const std::string& directory, std::string& problem) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    problem = std::string("no pipe: ") + std::strerror(errno);
    return 0;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    problem = std::string("no pipe: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive exec, so both are reset explicitly.
  for (int signal : process::kStopSignals) sigaddset(&defaults, signal);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> arguments = Pointers(argv);
  std::vector<char*> variables = Pointers(environment);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must give up its write ends, or its reads would never see end of file and the child
  // would never be reaped.
  close(out[1]);
  close(err[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    problem = program + ": " + std::strerror(spawned);
    close(out[0]);
    close(err[0]);
    return 0;
  }
  AreaProcess process;
  process.pid = pid;
  process.out = out[0];
  process.err = err[0];
  clock_gettime(CLOCK_MONOTONIC, &process.start);
  // Counting up before use makes 1 the first id and leaves 0 to mean failure.
  Processes[++LastId] = std::move(process);
  return LastId;
}

bool NextAreaProcessEvent(AreaProcessEvent& event, int timeoutMs) {
  // Despite its name, this holds the moment the call began.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (;;) {
    if (!Ready.empty()) {
      event = std::move(Ready.front());
      Ready.pop_front();
      return true;
    }
    // Tested after the queue, so the last child's ending is still delivered when no record is
    // left.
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
    // Worked out anew each round, so partial lines cannot stretch the wait: 500 ms with 120 gone
    // leaves 380. With a timeout of 0 only events already queued are returned.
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
      // Records are erased only after this loop, so each id in `owners` still finds its process.
      Drain(owners[i].first, Processes[owners[i].first], owners[i].second);
    }
    ReapClosed();
  }
}

// An ending still in the queue counts as running, so two live children and one undelivered ending
// give 3. Zero therefore means the caller has received every ending.
int RunningAreaProcesses() {
  int ending = 0;
  for (const AreaProcessEvent& event : Ready) ending += event.kind == AreaProcessEvent::Kind::Ended ? 1 : 0;
  return static_cast<int>(Processes.size()) + ending;
}

void StopAreaProcesses() {
  // The records stay, so the caller goes on taking events until the endings arrive.
  for (auto& [id, process] : Processes) kill(process.pid, SIGTERM);
}

}  // namespace platform::child_programs
