#include "platform/startup/startup.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "platform/child_start/child_process.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/run_lock.h"
#include "platform/process/heap.h"
#include "platform/process/setting_values.h"
#include "platform/process/stop_signals.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/startup/environment.h"
#include "platform/terminal/terminal_cp437.h"

namespace platform::startup {

namespace {

bool ConfigureHeap(std::string& problem) {
  const char* setting = std::getenv("LUMVEK_HEAP");
  if (setting == nullptr || *setting == '\0') return true;
  std::uint64_t bytes = 0;
  if (!process::ReadSettingNumber("LUMVEK_HEAP", setting, bytes, problem)) return false;
  if (!process::SetHeapBound(bytes)) {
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
  if (!ConfigureCurrentDirectory(problem) || !ConfigureHeap(problem) || !child_start::ConfigureChildLimits(problem))
    return false;
  if (!file_system::ConfigureLockWait(problem)) return false;
  // The extractors' sandbox: its helper starts now, once for the run.
  if (!sandbox::StartSandbox(problem)) return false;

  // Armed before the private directory is made, so that no interrupt
  // can end the program between its making and its removal; registered
  // before the program's own exit handlers, so it runs after them.
  static bool removalArmed = false;
  if (!removalArmed) {
    std::atexit(RemovePrivateTemp);
    removalArmed = true;
  }
  process::CatchStopSignals();
  BuildDosEnvironment(DefaultExtractorsDirectory());
  return true;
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

}  // namespace platform::startup
