// The floor of a listing run: the extractor children alone, one
// posix_spawn and wait per archive, and nothing else.
//
//   floor [--as PROGRAM] [--jobs J] COMMANDS WORKDIR
//     COMMANDS holds one child per line, its words separated by tabs (the
//     host tool's path first, then its arguments, filled the way the
//     extractor runner fills them). Each child starts in WORKDIR with
//     stdin, stdout and stderr on /dev/null and the runner's clean
//     environment. --as starts PROGRAM instead of each line's tool, with
//     the same arguments. --jobs keeps J children in flight, each in a
//     folder WORKDIR/1 .. WORKDIR/J of its slot, the next started as soon
//     as one ends (the floor of a parallel run).
//   floor --rss PROGRAM ARGS...
//     Runs one program, waits for it and prints its peak resident memory
//     (with that of the children it waited for) in KiB to stderr, for a
//     machine without GNU time. Exits with the program's code.
//
// Only the host's own C library: the benchmark runs where the sysop runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fputs(
      "usage: floor [--as PROGRAM] [--jobs J] COMMANDS WORKDIR\n"
      "       floor --rss PROGRAM ARGS...\n",
      stderr);
  return 2;
}

std::vector<std::string> SplitAtTabs(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    words.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return words;
    start = tab + 1;
  }
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

int RunCommands(const char* replacement, const char* commandsPath, const char* workDirectory, int jobs) {
  std::ifstream commands(commandsPath);
  if (!commands) {
    std::fprintf(stderr, "floor: cannot read %s\n", commandsPath);
    return 1;
  }
  std::vector<std::vector<std::string>> children;
  for (std::string line; std::getline(commands, line);) {
    if (!line.empty()) children.push_back(SplitAtTabs(line));
  }
  const std::string work = workDirectory;
  std::vector<std::string> variables = {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + work, "TMPDIR=" + work,
                                        "LC_ALL=C"};
  std::vector<char*> environment = Pointers(variables);

  // One set of file actions per slot: its own folder (the one folder when
  // one child runs at a time).
  const int slots = jobs > 1 ? jobs : 1;
  std::vector<posix_spawn_file_actions_t> actions(static_cast<std::size_t>(slots));
  std::vector<std::string> folders;
  for (int slot = 0; slot < slots; ++slot) {
    folders.push_back(jobs > 1 ? work + "/" + std::to_string(slot + 1) : work);
    if (jobs > 1) mkdir(folders.back().c_str(), 0700);
  }
  for (int slot = 0; slot < slots; ++slot) {
    posix_spawn_file_actions_init(&actions[slot]);
    for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addopen(&actions[slot], descriptor, "/dev/null", O_RDWR, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions[slot], folders[slot].c_str());
  }

  int failures = 0;
  std::map<pid_t, int> running;  // child -> slot
  std::vector<int> free;
  for (int slot = slots - 1; slot >= 0; --slot) free.push_back(slot);
  const auto reapOne = [&] {
    int status = 0;
    pid_t ended = -1;
    while ((ended = waitpid(-1, &status, 0)) < 0) {
    }
    free.push_back(running[ended]);
    running.erase(ended);
  };
  for (std::vector<std::string>& words : children) {
    if (free.empty()) reapOne();
    const int slot = free.back();
    free.pop_back();
    if (replacement != nullptr) words.front() = replacement;
    std::vector<char*> argv = Pointers(words);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions[slot], nullptr, argv.data(), environment.data()) != 0) {
      ++failures;
      free.push_back(slot);
      continue;
    }
    running[child] = slot;
  }
  while (!running.empty()) reapOne();
  for (posix_spawn_file_actions_t& each : actions) posix_spawn_file_actions_destroy(&each);
  if (failures > 0) std::fprintf(stderr, "floor: %d children did not start\n", failures);
  return failures > 0 ? 1 : 0;
}

int MeasureResidentMemory(char** argv) {
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "floor: cannot start %s\n", argv[0]);
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
  }
  std::fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--rss") == 0) return MeasureResidentMemory(argv + 2);
  const char* replacement = nullptr;
  int jobs = 1;
  int at = 1;
  for (; at + 1 < argc; at += 2) {
    if (std::strcmp(argv[at], "--as") == 0) {
      replacement = argv[at + 1];
    } else if (std::strcmp(argv[at], "--jobs") == 0) {
      jobs = std::atoi(argv[at + 1]);
      if (jobs < 1) return Usage();
    } else {
      break;
    }
  }
  if (argc - at == 2) return RunCommands(replacement, argv[at], argv[at + 1], jobs);
  return Usage();
}
