#include "platform/process/startup.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/child_programs/child_process.h"
#include "platform/child_programs/sandbox_helper.h"
#include "platform/file_system/drives.h"
#include "platform/process/environment.h"
#include "platform/process/heap.h"
#include "platform/process/run_lock.h"
#include "platform/process/setting_values.h"
#include "platform/program.h"
#include "platform/terminal/terminal_cp437.h"

namespace platform::process {

namespace {

// The first stop signal that arrived, 0 before one.
volatile std::sig_atomic_t Interrupted = 0;
// ExitIfInterrupted is ending the run for it.
bool EndingForStop = false;

void NoteInterrupt(int signal) {
  if (Interrupted == 0) Interrupted = signal;
}

bool ConfigureHeap(std::string& problem) {
  const char* setting = std::getenv("LUMVEK_HEAP");
  if (setting == nullptr || *setting == '\0') return true;
  std::uint64_t bytes = 0;
  if (!ReadSettingNumber("LUMVEK_HEAP", setting, bytes, problem)) return false;
  if (!SetHeapBound(bytes)) {
    problem = std::string("LUMVEK_HEAP: cannot reserve ") + setting + " bytes";
    return false;
  }
  return true;
}

bool ConfigureCurrentDirectory(std::string& problem) {
  std::string directory(4096, '\0');
  while (getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) {
      problem = "the current directory cannot be read";
      return false;
    }
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  return file_system::SetCurrentFromHost(directory, problem);
}

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  // A reader that goes away (lumvek | head) must not end the run before its
  // clean-up; the write just fails.
  std::signal(SIGPIPE, SIG_IGN);
  // Past the file size limit a write answers "disk full", as DOS would,
  // instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

bool StartPlatform(std::string& problem) {
  problem.clear();
  const char* table = std::getenv("LUMVEK_DRIVES");
  std::string reason;
  if (!file_system::ConfigureDrives(table != nullptr && *table != '\0' ? table : "C=/", reason)) {
    const std::string_view prefix = "LUMVEK_DRIVES";
    problem = reason.starts_with(prefix) ? reason : "LUMVEK_DRIVES: " + reason;
    return false;
  }
  if (!ConfigureCurrentDirectory(problem) || !ConfigureHeap(problem) || !child_programs::ConfigureChildLimits(problem))
    return false;
  if (!ConfigureLockWait(problem)) return false;
  // The extractors' sandbox: its helper starts now, once for the run.
  if (!child_programs::StartSandbox(problem)) return false;

  // Armed before the private directory is made, so that no interrupt
  // can end the program between its making and its removal; registered
  // before the program's own exit handlers, so it runs after them.
  static bool removalArmed = false;
  if (!removalArmed) {
    std::atexit(RemovePrivateTemp);
    removalArmed = true;
  }
  CatchTerminationSignals();
  BuildDosEnvironment(DefaultExtractorsDirectory());
  return true;
}

void CatchStopSignals() {
  CatchTerminationSignals();
}

bool InterruptRequested() {
  return Interrupted != 0;
}

void ExitIfInterrupted() {
  if (!InterruptRequested()) return;
  EndingForStop = true;
  std::exit(kFatalExitCode);
}

std::string_view StoppingSignalName() {
  if (!EndingForStop) return {};
  switch (Interrupted) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGTSTP:
      return "SIGTSTP";
    default:
      return "a signal";
  }
}

std::string CommandTailFromArguments(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    tail += ' ';
    tail += terminal::Cp437FromUtf8Text(argv[i]);
  }
  if (tail.size() > 126) tail.resize(126);
  return tail;
}

}  // namespace platform::process
