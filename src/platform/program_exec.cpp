#include "platform/program_exec.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/child_process.h"
#include "platform/dos_types.h"
#include "platform/drives.h"
#include "platform/extractor_run.h"
#include "platform/host_names.h"
#include "platform/host_text.h"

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

// The host program behind a DOS path, when it is a regular file.
DosError FindHostProgram(std::string_view dosProgramPath, std::string& hostProgram, struct stat& info) {
  DosPath program;
  const DosError canonical = CanonicalizePath(dosProgramPath, program);
  if (canonical != kNoError) return canonical == kInvalidDrive ? kPathNotFound : canonical;
  if (const DosError found = ResolveExisting(program, hostProgram); found != kNoError) return found;
  if (stat(hostProgram.c_str(), &info) != 0) return kFileNotFound;
  return S_ISREG(info.st_mode) ? kNoError : kAccessDenied;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A program file that is not an extractor file runs as it is, reading
// its own folder and the files its arguments name.
void PrepareProgramCommand(const std::string& hostProgram, std::string_view commandTail, const std::string& directory,
                           ChildCommand& command) {
  command.program = hostProgram;
  command.argv = TranslateCommandTail(commandTail);
  command.argv.insert(command.argv.begin(), hostProgram);
  std::string real;
  if (!RealHostPath(hostProgram, real)) real = hostProgram;
  command.confinement = {directory, {DirectoryOf(real)}, {}};
  for (std::size_t i = 1; i < command.argv.size(); ++i) {
    struct stat info;
    const std::string& word = command.argv[i];
    if (!word.empty() && word.front() == '/' && stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      command.confinement.readPaths.push_back(word);
    }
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

bool IsTrustedProgram(std::string_view dosProgramPath) {
  std::string hostProgram;
  struct stat info;
  return FindHostProgram(dosProgramPath, hostProgram, info) == kNoError && IsTrustedMode(info.st_mode);
}

std::uint16_t ExecProgram(std::string_view dosProgramPath, std::string_view commandTail) {
  std::string hostProgram;
  struct stat info;
  if (const DosError found = FindHostProgram(dosProgramPath, hostProgram, info); found != kNoError) return found;
  if (!IsTrustedMode(info.st_mode)) return kAccessDenied;

  // A child started anywhere else could extract into the wrong directory.
  std::string directory;
  if (!CurrentHostDirectory(directory)) return kPathNotFound;

  ChildCommand command;
  if (IsExtractorFile(hostProgram, info)) {
    // The tail is the verb, the archive and the patterns.
    std::vector<std::string> words = TranslateCommandTail(commandTail);
    if (words.size() < 2) return kFileNotFound;
    const std::vector<std::string> patterns(words.begin() + 2, words.end());
    if (const DosError prepared = PrepareExtractorCommand(hostProgram, info, words[1], patterns, directory, command);
        prepared != kNoError) {
      return prepared;
    }
  } else {
    PrepareProgramCommand(hostProgram, commandTail, directory, command);
  }
  const std::uint16_t result = RunChild(command);
  ReleaseArchive();
  RemoveLinksAndDotFiles(directory);
  return result;
}

bool SetProgramMemory(const void*) {
  return true;
}

}  // namespace platform
