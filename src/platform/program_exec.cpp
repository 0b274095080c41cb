#include "platform/program_exec.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>

#include "platform/dos_types.h"
#include "platform/drives.h"
#include "platform/host_names.h"
#include "platform/startup.h"

extern char** environ;

namespace platform {

namespace {

// The host path of a DOS path: its longest existing part resolved, the
// rest appended as DOS names, so that patterns and files still to be made
// translate too.
bool HostFormOfDosPath(std::string_view word, std::string& hostPath) {
  DosPath canonical;
  if (CanonicalizePath(word, canonical) != kNoError) return false;
  for (std::size_t known = canonical.components.size() + 1; known-- > 0;) {
    DosPath prefix;
    prefix.drive = canonical.drive;
    prefix.components.assign(canonical.components.begin(), canonical.components.begin() + known);
    std::string host;
    if (ResolveExisting(prefix, host) != kNoError) continue;
    for (std::size_t i = known; i < canonical.components.size(); ++i) {
      if (host.empty() || host.back() != '/') host += '/';
      host += canonical.components[i];
    }
    hostPath = host;
    return true;
  }
  return false;
}

bool IsDosPathOnDrive(std::string_view word) {
  return word.size() >= 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) &&
         FindDrive(word[0]) != nullptr;
}

// The host directory of the current directory of the current drive, while
// it is still there.
bool CurrentHostDirectory(std::string& hostDirectory) {
  const DriveDirectory* current = CurrentDirectoryOf(SelectedDriveLetter());
  struct stat info;
  if (current == nullptr || stat(current->hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  hostDirectory = current->hostPath;
  return true;
}

DosError SpawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case ENOMEM:
    case E2BIG:
      return kInsufficientMemory;
    default:
      return kAccessDenied;
  }
}

std::uint16_t ReturnWord(int status) {
  if (WIFSIGNALED(status)) return static_cast<std::uint16_t>(0x0200 | (WTERMSIG(status) & 0xFF));
  return static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
}

void NoteChildEnd(int) {}

// The termination signals and SIGCHLD are held from before the child starts
// and let through only inside sigsuspend, so an interrupt cannot slip in
// between the look at the flag and the wait.
struct HeldSignals {
  sigset_t previousMask;
  struct sigaction previousChildAction;
};

void HoldSignals(HeldSignals& held) {
  sigset_t block;
  sigemptyset(&block);
  for (int signal : kStopSignals) sigaddset(&block, signal);
  sigaddset(&block, SIGCHLD);
  sigprocmask(SIG_BLOCK, &block, &held.previousMask);
  struct sigaction childEnd {};
  childEnd.sa_handler = NoteChildEnd;  // the default action would not wake sigsuspend
  sigemptyset(&childEnd.sa_mask);
  sigaction(SIGCHLD, &childEnd, &held.previousChildAction);
}

void ReleaseSignals(const HeldSignals& held) {
  sigaction(SIGCHLD, &held.previousChildAction, nullptr);
  sigprocmask(SIG_SETMASK, &held.previousMask, nullptr);
}

// Waits for the child; an interrupt of the program ends it first, with all
// it started (the child leads a process group of its own).
int WaitForChild(pid_t child, const HeldSignals& held) {
  sigset_t waiting = held.previousMask;
  for (int signal : kStopSignals) sigdelset(&waiting, signal);
  sigdelset(&waiting, SIGCHLD);
  bool terminated = false;
  int status = 0;
  for (;;) {
    if (!terminated && InterruptRequested()) {
      kill(-child, SIGTERM);
      terminated = true;
    }
    const pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child) return status;
    if (ended == -1 && errno != EINTR) return 0;
    if (ended == 0) sigsuspend(&waiting);
  }
}

}  // namespace

std::vector<std::string> TranslateCommandTail(std::string_view commandTail) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < commandTail.size()) {
    while (at < commandTail.size() && static_cast<unsigned char>(commandTail[at]) <= 0x20) ++at;
    const std::size_t start = at;
    while (at < commandTail.size() && static_cast<unsigned char>(commandTail[at]) > 0x20) ++at;
    if (at == start) break;
    std::string word(commandTail.substr(start, at - start));
    std::string host;
    if (IsDosPathOnDrive(word) && HostFormOfDosPath(word, host)) word = host;
    words.push_back(std::move(word));
  }
  return words;
}

std::uint16_t ExecProgram(std::string_view dosProgramPath, std::string_view commandTail) {
  DosPath program;
  std::string hostProgram;
  const DosError canonical = CanonicalizePath(dosProgramPath, program);
  if (canonical != kNoError) return canonical == kInvalidDrive ? kPathNotFound : canonical;
  if (const DosError found = ResolveExisting(program, hostProgram); found != kNoError) return found;
  struct stat info;
  if (stat(hostProgram.c_str(), &info) != 0) return kFileNotFound;
  if (!S_ISREG(info.st_mode) || access(hostProgram.c_str(), X_OK) != 0) return kAccessDenied;

  // A child started anywhere else could extract into the wrong directory.
  std::string directory;
  if (!CurrentHostDirectory(directory)) return kPathNotFound;

  std::vector<std::string> words = TranslateCommandTail(commandTail);
  words.insert(words.begin(), hostProgram);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Nothing else the program holds open (a terminal, a listing) reaches it.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  // The child gets the ordinary signal handling, whatever the program set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : kStopSignals) sigaddset(&defaults, signal);
  for (int signal : {SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  HeldSignals held;
  HoldSignals(held);
  pid_t child = 0;
  const int error = posix_spawn(&child, hostProgram.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  const int status = error == 0 ? WaitForChild(child, held) : 0;
  ReleaseSignals(held);
  return error == 0 ? ReturnWord(status) : SpawnError(error);
}

bool SetProgramMemory(const void*) {
  return true;
}

}  // namespace platform
