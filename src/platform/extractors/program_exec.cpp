#include "platform/extractors/program_exec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/child_start/child_process.h"
#include "platform/child_start/folder_emptying.h"
#include "platform/dos_types.h"
#include "platform/extractors/child_record.h"
#include "platform/extractors/description_choice.h"
#include "platform/extractors/extractor_run.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"
#include "platform/sandbox/confined_child.h"
#include "platform/sandbox/folder_replacement.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "platform/sandbox/sandbox_helper.h"

namespace platform::extractors {

namespace {

// The host path of a DOS path: its longest existing part resolved, the
// rest appended as DOS names, so that patterns and files still to be made
// translate too.
bool HostFormOfDosPath(std::string_view word, std::string& hostPath) {
  file_system::DosPath canonical;
  if (file_system::CanonicalizePath(word, canonical) != kNoError) return false;
  for (std::size_t known = canonical.components.size() + 1; known-- > 0;) {
    file_system::DosPath prefix;
    prefix.drive = canonical.drive;
    prefix.components.assign(canonical.components.begin(), canonical.components.begin() + known);
    std::string host;
    if (file_system::ResolveExisting(prefix, host) != kNoError) continue;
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
         file_system::FindDrive(word[0]) != nullptr;
}

// The host directory of the current directory of the current drive, while
// it is still there.
bool CurrentHostDirectory(std::string& hostDirectory) {
  const file_system::DriveDirectory* current = file_system::CurrentDirectoryOf(file_system::SelectedDriveLetter());
  struct stat info;
  if (current == nullptr || stat(current->hostPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  hostDirectory = current->hostPath;
  return true;
}

// The host program behind a DOS path, when it is a regular file.
DosError FindHostProgram(std::string_view dosProgramPath, std::string& hostProgram, struct stat& info) {
  file_system::DosPath program;
  const DosError canonical = file_system::CanonicalizePath(dosProgramPath, program);
  if (canonical != kNoError) return canonical == kInvalidDrive ? kPathNotFound : canonical;
  if (const DosError found = file_system::ResolveExisting(program, hostProgram); found != kNoError) return found;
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
                           child_start::ChildCommand& command) {
  command.program = hostProgram;
  command.argv = TranslateCommandTail(commandTail);
  command.argv.insert(command.argv.begin(), hostProgram);
  std::string real;
  if (!file_system::RealHostPath(hostProgram, real)) real = hostProgram;
  command.confinement = {directory, {DirectoryOf(real)}, {}, {}};
  // The tail's first file after the verb is the archive the sandbox hands in.
  for (std::size_t i = 1; i < command.argv.size() && i <= 2 && command.archivePath.empty(); ++i) {
    struct stat info;
    const std::string& word = command.argv[i];
    if (i == 2 && !word.empty() && word.front() == '/' && stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      command.archivePath = word;
    }
  }
  for (std::size_t i = 1; i < command.argv.size(); ++i) {
    struct stat info;
    const std::string& word = command.argv[i];
    if (!word.empty() && word.front() == '/' && stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      command.confinement.readPaths.push_back(word);
    }
  }
}

// Whether the slot's child left a file at the file cap: among what it
// handed back in memory, when it did, else in its directory.
bool ReachedCap(const std::string& directory, int slot) {
  bool atCap = false;
  if (sandbox::HoldsHandedBack(slot, child_start::CurrentChildLimits().fileBytes, atCap)) return atCap;
  return child_start::ReachedFileCap(directory);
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
  return FindHostProgram(dosProgramPath, hostProgram, info) == kNoError && IsTrustedFile(hostProgram, info);
}

bool CanStartATool(std::string_view dosProgramPath, std::string& tools) {
  tools.clear();
  std::string hostProgram;
  struct stat info;
  if (FindHostProgram(dosProgramPath, hostProgram, info) != kNoError || !IsExtractorFile(hostProgram, info)) {
    return true;
  }
  std::vector<std::string> named;
  if (ExtractorFileTools(hostProgram, info, named)) return true;
  for (const std::string& tool : named) tools += (tools.empty() ? "" : " or ") + tool;
  return false;
}

namespace {

// Host paths of full DOS paths resolved once per run, each kept for as
// long as a stat finds the same kind of file there.
using KnownHostPaths = std::map<std::string, std::string, std::less<>>;

bool IsFullDosPath(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

bool FindKnownHostPath(KnownHostPaths& known, std::string_view dosPath, mode_t kind, std::string& hostPath,
                       struct stat& info) {
  const auto entry = known.find(dosPath);
  if (entry == known.end()) return false;
  if (stat(entry->second.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind) {
    hostPath = entry->second;
    return true;
  }
  known.erase(entry);
  return false;
}

void KeepHostPath(KnownHostPaths& known, std::string_view dosPath, const std::string& hostPath, std::size_t most) {
  if (!IsFullDosPath(dosPath)) return;
  if (known.size() >= most) known.clear();
  known.emplace(std::string(dosPath), hostPath);
}

// The host programs of the parallel run's starts: every job names the
// same few extractors.
KnownHostPaths StartedProgramHosts;
constexpr std::size_t kMostKnownPrograms = 64;

DosError FindStartedHostProgram(std::string_view dosProgramPath, std::string& hostProgram, struct stat& info) {
  if (FindKnownHostPath(StartedProgramHosts, dosProgramPath, S_IFREG, hostProgram, info)) return kNoError;
  const DosError found = FindHostProgram(dosProgramPath, hostProgram, info);
  if (found == kNoError) KeepHostPath(StartedProgramHosts, dosProgramPath, hostProgram, kMostKnownPrograms);
  return found;
}

// The child command for a program run in a host directory, its archive
// passed in the slot.
// `patterns` is what an extractor file's tool is asked for (empty for
// any other program): what the choice of descriptions keeps after it.
DosError PrepareCommand(std::string_view dosProgramPath, std::string_view commandTail, const std::string& directory,
                        int slot, child_start::ChildCommand& command, std::vector<std::string>& patterns) {
  patterns.clear();
  std::string hostProgram;
  struct stat info;
  const DosError found = slot == 0 ? FindHostProgram(dosProgramPath, hostProgram, info)
                                   : FindStartedHostProgram(dosProgramPath, hostProgram, info);
  if (found != kNoError) return found;
  if (!IsTrustedFile(hostProgram, info)) return kAccessDenied;
  if (IsExtractorFile(hostProgram, info)) {
    // The tail is the verb, the archive and the patterns.
    std::vector<std::string> words = TranslateCommandTail(commandTail);
    if (words.size() < 2) return kFileNotFound;
    patterns.assign(words.begin() + 2, words.end());
    return PrepareExtractorCommand(hostProgram, info, words[1], patterns, directory, command, slot);
  }
  PrepareProgramCommand(hostProgram, commandTail, directory, command);
  command.slot = slot;
  return kNoError;
}

// The names at the top of a directory but its links and dot-files, which
// always go.
std::set<std::string> TopLevelNames(const std::string& hostDirectory) {
  std::set<std::string> names;
  DIR* listing = opendir(hostDirectory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    struct stat info;
    if (entry->d_name[0] != '.' && fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(info.st_mode)) {
      names.emplace(entry->d_name);
    }
  }
  closedir(listing);
  return names;
}

// Per folder, the files its last child left at the top for the DOS view
// to take and delete.
std::map<std::string, std::set<std::string>> LeftForTheView;

void NoteLeftForTheView(const std::string& hostDirectory, const std::set<std::string>& before) {
  std::set<std::string> left;
  for (const std::string& name : TopLevelNames(hostDirectory)) {
    struct stat info;
    if (!before.contains(name) && lstat((hostDirectory + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      left.insert(name);
    }
  }
  if (!left.empty()) LeftForTheView[hostDirectory] = std::move(left);
}

// Whatever of that is still there when the next child starts (a
// description the DOS view could not delete) would be taken for the next
// child's: it goes first, else the folder is replaced, without it. False
// when neither can be done.
bool TakeAwayWhatTheViewLeft(const std::string& hostDirectory) {
  const auto left = LeftForTheView.find(hostDirectory);
  if (left == LeftForTheView.end()) return true;
  const std::set<std::string> names = std::move(left->second);
  LeftForTheView.erase(left);
  const int directory = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) return false;
  bool gone = true;
  for (const std::string& name : names) gone &= unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
  close(directory);
  if (gone) return true;
  std::set<std::string> carried = TopLevelNames(hostDirectory);
  for (const std::string& name : names) carried.erase(name);
  return sandbox::ReplaceFolder(hostDirectory, carried);
}

// A folder that cannot be emptied is replaced; false when it could not
// be either, and no child may use it.
bool EmptyOrReplace(const std::string& hostDirectory, const child_start::KeptAtTop& kept = {}) {
  return child_start::EmptyFolderAt(hostDirectory, kept) || sandbox::ReplaceFolder(hostDirectory, kept.names);
}

// After a child, beside what was there before it: of an extractor file's
// tool, only the chosen descriptions at the top stay, everything else
// goes, at any depth; of any other program, every link and dot-file goes,
// at any depth; of a child ended by a signal (the time limit's SIGKILL,
// the file cap's SIGXFSZ may have left a cut file), nothing stays. A
// folder that will not empty so is replaced with its findings: false
// then.
bool ClearAfterChild(const std::string& hostDirectory, std::uint16_t result, const std::vector<std::string>& patterns,
                     const std::set<std::string>& before) {
  child_start::KeptAtTop kept{before, false};
  bool othersRemoved = true;
  if ((result & 0xFF00) == 0x0200) {
    // nothing of it stays
  } else if (patterns.empty()) {
    kept.onlyLinksAndDotNames = true;
  } else {
    // The chosen ones are then the only plain files at the top.
    const int directory = open(hostDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool read = directory >= 0 && ChooseDescriptions(directory, patterns, before, &othersRemoved);
    if (directory >= 0) close(directory);
    othersRemoved &= read;
    kept.plainFiles = true;
  }
  if (othersRemoved && child_start::EmptyFolderAt(hostDirectory, kept)) return true;
  // A folder that stays refused is no place to read a description from.
  if (!sandbox::ReplaceFolder(hostDirectory, before)) child_start::EmptyFolderAt(hostDirectory, {before, false});
  return false;
}

// A program started by StartProgram, until it is waited for or ended.
struct StartedProgram {
  child_start::RunningChild child;
  std::string directory;
  std::vector<std::string> patterns;
  DosError startError = kNoError;
  bool inSandbox = false;        // the child runs in the sandbox's folder, never in `directory`
  struct stat directoryInfo {};  // `directory` as it was when found empty, for inSandbox
  bool noted = true;             // its start was noted as a change of `directory`
};
std::map<int, StartedProgram> Started;

// Per slot: whether its last child, waited for, left its directory as it
// was.
std::map<int, bool> LeftItsDirectory;

// Per slot: whether its last child ran to its own end.
std::map<int, bool> EndedByItself;

bool RanToItsEnd(DosError startError, std::uint16_t result) {
  return startError == kNoError && (result & 0xFF00) == 0;
}

// Job folders the layer moved everything out of after their child, with
// their stat right then: a start in one whose inode and change times are
// still those finds it empty and needs no emptying.
constexpr std::size_t kMostEmptiedFolders = 64;
std::map<std::string, struct stat> EmptiedFolders;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool IsStillEmpty(const std::string& folder, const struct stat& now) {
  const auto emptied = EmptiedFolders.find(folder);
  if (emptied == EmptiedFolders.end()) return false;
  const struct stat then = emptied->second;
  EmptiedFolders.erase(emptied);
  return then.st_dev == now.st_dev && then.st_ino == now.st_ino && SameTime(then.st_mtim, now.st_mtim) &&
         SameTime(then.st_ctim, now.st_ctim);
}

void EndAllStartedPrograms() {
  while (!Started.empty()) EndProgram(Started.begin()->first);
}

// The job folders and the work directory: every start and every move
// names them again.
KnownHostPaths ResolvedDirectories;

bool ResolveDosPath(std::string_view dosPath, std::string& hostPath) {
  file_system::DosPath path;
  return file_system::CanonicalizePath(dosPath, path) == kNoError &&
         file_system::ResolveExisting(path, hostPath) == kNoError;
}

bool HostDirectoryOf(std::string_view dosDirectory, std::string& hostDirectory, struct stat& info) {
  if (FindKnownHostPath(ResolvedDirectories, dosDirectory, S_IFDIR, hostDirectory, info)) return true;
  if (!ResolveDosPath(dosDirectory, hostDirectory) || stat(hostDirectory.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return false;
  }
  KeepHostPath(ResolvedDirectories, dosDirectory, hostDirectory, kMostEmptiedFolders);
  return true;
}

}  // namespace

std::uint16_t ExecProgram(std::string_view dosProgramPath, std::string_view commandTail) {
  EndedByItself[0] = false;
  sandbox::ArmSetAsideRemoval();
  // A child started anywhere else could extract into the wrong directory.
  std::string directory;
  if (!CurrentHostDirectory(directory)) return kPathNotFound;
  child_start::ChildCommand command;
  std::vector<std::string> patterns;
  DosError prepared = sandbox::IsUsableFolder(directory) ? kNoError : kAccessDenied;
  if (prepared == kNoError) prepared = PrepareCommand(dosProgramPath, commandTail, directory, 0, command, patterns);
  if (prepared != kNoError) {
    NoteChildTaken(0, prepared, false, directory);
    return prepared;
  }
  file_system::NoteChildStarted(directory);
  if (!TakeAwayWhatTheViewLeft(directory)) {
    ReleaseArchive();
    NoteChildTaken(0, kAccessDenied, false, directory);
    file_system::NoteChildEnded(directory);
    return kAccessDenied;
  }
  // A sandboxed child that hands its findings back in memory never
  // reaches the directory: there is nothing of it to choose or clear.
  const bool outOfReach = sandbox::DescriptionsHandedBackInMemory() && sandbox::SandboxActive();
  // In the work directory of a parallel run, its job folders are not this
  // child's to choose from or remove.
  const std::set<std::string> before = outOfReach ? std::set<std::string>{} : TopLevelNames(directory);
  NoteChildStart(0, command.program, command.toolPatterns);
  child_start::RunningChild running;
  const DosError started = sandbox::StartChild(command, running);
  const std::uint16_t result = started != kNoError ? started : sandbox::WaitChild(running);
  EndedByItself[0] = RanToItsEnd(started, result) && !ReachedCap(directory, 0);
  NoteChildTaken(0, result, true, directory);
  ReleaseArchive();
  if (outOfReach) {
    // what it found is in the hand-back
  } else if (ClearAfterChild(directory, result, patterns, before)) {
    NoteLeftForTheView(directory, before);
  } else {
    EndedByItself[0] = false;
  }
  file_system::NoteChildEnded(directory);
  return result;
}

void StartProgram(int slot, std::string_view dosProgramPath, std::string_view commandTail,
                  std::string_view dosDirectory) {
  sandbox::ArmSetAsideRemoval();
  static bool endArmed = false;
  if (!endArmed) {
    // Registered after the program's exit clean-up, so it runs before it:
    // no child still writes below the work directory while it is removed.
    std::atexit(EndAllStartedPrograms);
    endArmed = true;
  }
  EndProgram(slot);
  StartedProgram& started = Started[slot];
  struct stat info;
  if (!HostDirectoryOf(dosDirectory, started.directory, info)) {
    started.startError = kPathNotFound;
    return;
  }
  // A folder still as its last child left it empty, for a child in the
  // sandbox that never reaches it: the start changes nothing of the host,
  // and what the layer knows of it holds on.
  const bool stillEmpty = IsStillEmpty(started.directory, info);
  started.noted = !stillEmpty || !sandbox::SandboxActive();
  if (started.noted) file_system::NoteChildStarted(started.directory);
  // Whatever an earlier run left there would be taken for this one's.
  if (!sandbox::IsUsableFolder(started.directory)) {
    started.startError = kAccessDenied;
    return;
  }
  if (!stillEmpty) {
    if (!EmptyOrReplace(started.directory)) {
      started.startError = kAccessDenied;
      return;
    }
    if (stat(started.directory.c_str(), &info) != 0) info = {};
  }
  started.directoryInfo = info;
  child_start::ChildCommand command;
  started.startError = PrepareCommand(dosProgramPath, commandTail, started.directory, slot, command, started.patterns);
  NoteChildStart(slot, command.program, command.toolPatterns);
  if (started.startError == kNoError) started.startError = sandbox::StartChild(command, started.child);
  started.inSandbox = started.startError == kNoError && sandbox::SandboxActive();
  if (started.startError != kNoError) ReleaseArchive(slot);
}

std::uint16_t WaitProgram(int slot) {
  EndedByItself[slot] = false;
  LeftItsDirectory[slot] = false;
  const auto found = Started.find(slot);
  if (found == Started.end()) return kInvalidHandle;
  StartedProgram& started = found->second;
  const std::uint16_t result = started.startError != kNoError ? started.startError : sandbox::WaitChild(started.child);
  EndedByItself[slot] = RanToItsEnd(started.startError, result) && !ReachedCap(started.directory, slot);
  NoteChildTaken(slot, result, started.startError == kNoError, started.directory);
  ReleaseArchive(slot);
  const bool untouched = started.inSandbox && sandbox::DescriptionsHandedBackInMemory();
  if (untouched) {
    // The directory is still as it was found empty at the start.
    LeftItsDirectory[slot] = true;
    if (EmptiedFolders.size() >= kMostEmptiedFolders) EmptiedFolders.clear();
    EmptiedFolders[started.directory] = started.directoryInfo;
  } else if (!started.directory.empty()) {
    if (!ClearAfterChild(started.directory, result, started.patterns, {})) EndedByItself[slot] = false;
  }
  if (!started.directory.empty() && (started.noted || !untouched)) file_system::NoteChildEnded(started.directory);
  Started.erase(found);
  return result;
}

void EndProgram(int slot) {
  EndedByItself[slot] = false;
  const auto found = Started.find(slot);
  if (found == Started.end()) return;
  StartedProgram& started = found->second;
  sandbox::EndChild(started.child);
  ReleaseArchive(slot);
  if (!started.directory.empty()) {
    EmptyOrReplace(started.directory);
    file_system::NoteChildEnded(started.directory);
  }
  Started.erase(found);
}

bool MoveDirectoryContents(std::string_view dosFrom, std::string_view dosTo) {
  std::string hostFrom;
  std::string hostTo;
  struct stat info;
  if ((!HostDirectoryOf(dosFrom, hostFrom, info) && !ResolveDosPath(dosFrom, hostFrom)) ||
      (!HostDirectoryOf(dosTo, hostTo, info) && !ResolveDosPath(dosTo, hostTo))) {
    return false;
  }
  struct stat emptied;
  EmptiedFolders.erase(hostTo);
  const bool moved = MoveEverything(hostFrom, hostTo, &emptied);
  if (moved) {
    if (EmptiedFolders.size() >= kMostEmptiedFolders) EmptiedFolders.clear();
    EmptiedFolders[hostFrom] = emptied;
  } else {
    EmptiedFolders.erase(hostFrom);
  }
  file_system::ForgetChangedTree(hostFrom);
  file_system::ForgetChangedTree(hostTo);
  return moved;
}

bool LastChildLeftItsDirectory(int slot) {
  const auto found = LeftItsDirectory.find(slot);
  return found != LeftItsDirectory.end() && found->second;
}

bool LastChildEndedByItself(int slot) {
  const auto found = EndedByItself.find(slot);
  return found != EndedByItself.end() && found->second;
}

std::string ProgramResultIdentity(std::string_view dosProgramPath) {
  std::string hostProgram;
  struct stat info;
  if (FindHostProgram(dosProgramPath, hostProgram, info) != kNoError || !IsTrustedMode(info.st_mode) ||
      !IsExtractorFile(hostProgram, info)) {
    return {};
  }
  return ExtractorIdentity(hostProgram, info);
}

bool SetProgramMemory(const void*) {
  return true;
}

}  // namespace platform::extractors
