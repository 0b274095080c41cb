// The floor of a listing run: the extractor children alone, one
// posix_spawn and wait per archive, and nothing else.
//
//   floor [--as PROGRAM] COMMANDS WORKDIR
//     COMMANDS holds one child per line, its words separated by tabs (the
//     host tool's path first, then its arguments, filled the way the
//     extractor runner fills them). Each child starts in WORKDIR with
//     stdin, stdout and stderr on /dev/null and the runner's clean
//     environment. --as starts PROGRAM instead of each line's tool, with
//     the same arguments.
//   floor --rss PROGRAM ARGS...
//     Runs one program, waits for it and prints its peak resident memory
//     (with that of the children it waited for) in KiB to stderr, for a
//     machine without GNU time. Exits with the program's code.
//
// Only the host's own C library: the benchmark runs where the sysop runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fputs(
      "usage: floor [--as PROGRAM] COMMANDS WORKDIR\n"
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

int RunCommands(const char* replacement, const char* commandsPath, const char* workDirectory) {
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

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", O_RDWR, 0);
  }
  posix_spawn_file_actions_addchdir_np(&actions, workDirectory);

  int failures = 0;
  for (std::vector<std::string>& words : children) {
    if (replacement != nullptr) words.front() = replacement;
    std::vector<char*> argv = Pointers(words);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environment.data()) != 0) {
      ++failures;
      continue;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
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
  if (argc == 5 && std::strcmp(argv[1], "--as") == 0) return RunCommands(argv[2], argv[3], argv[4]);
  if (argc == 3) return RunCommands(nullptr, argv[1], argv[2]);
  return Usage();
}
