#include "platform/extractors/extractor_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>

#include "platform/child_start/folder_emptying.h"
#include "platform/child_start/open_folder.h"
#include "platform/child_start/private_directory.h"
#include "platform/child_start/private_temp.h"
#include "platform/extractors/description_choice.h"
#include "platform/extractors/extractor_file.h"
#include "platform/file_system/host_text.h"
#include "platform/sandbox/sandbox_helper.h"
#include "platform/sandbox/unprivileged_child.h"

namespace platform::extractors {

using child_start::ChildCommand;

namespace {

// The sandbox's choice of descriptions after an extractor file's tool.
bool ChooseByPatterns(int folder, const std::vector<std::string>& patterns, std::vector<std::string>* atTop) {
  return ChooseDescriptions(folder, patterns, {}, nullptr, atTop);
}

constexpr std::size_t kLargestExtractorFile = 16 * 1024;
constexpr std::size_t kLzhHeaderSearchBytes = 64 * 1024;
constexpr off_t kLargestLzhCopy = 64 * 1024 * 1024;
constexpr const char* kArchiveLinkName = "archive.dat";
// The archive's link leads to the child's own descriptor 3 (the archive
// as the child gets it), never to the upload's host path.
constexpr const char* kArchiveDescriptorPath = "/proc/self/fd/3";

// One program file as last read: an extractor file (with its text parsed)
// or not.
struct KnownProgram {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec changed{};
  bool isExtractor = false;
  bool readable = false;
  ExtractorFile file;
  std::string text;  // what was read, for the identity of its results
};

std::map<std::string, KnownProgram> KnownPrograms;
// A tool as found on the host: the path to run and the folder of the
// file it leads to (what the confinement lets it read); empty when not
// found.
struct FoundTool {
  std::string path;
  std::string realDirectory;
  std::string real;  // the file the path leads to, with its size and time
  off_t size = 0;
  std::int64_t modified = 0;
};
std::map<std::string, FoundTool> FoundTools;

// The link or copy in the private directory, per slot: slot 0 is the one
// child of the sequential run; each parallel job has a slot of its own.
// A link's archive is held open (O_PATH) for the confinement's rule.
struct PassedArchive {
  std::string path;
  int archive = -1;
  bool onDisk = true;  // the link or copy lies at `path`
};
std::map<int, PassedArchive> PassedArchives;

bool SameVersion(const KnownProgram& known, const struct stat& info) {
  return known.device == info.st_dev && known.inode == info.st_ino && known.size == info.st_size &&
         known.changed.tv_sec == info.st_ctim.tv_sec && known.changed.tv_nsec == info.st_ctim.tv_nsec;
}

std::string ReadStart(const std::string& hostPath, std::size_t most) {
  const int descriptor = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return {};
  std::string text(most + 1, '\0');
  std::size_t have = 0;
  while (have < text.size()) {
    const ssize_t got = read(descriptor, text.data() + have, text.size() - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(descriptor);
  text.resize(have);
  return text;
}

const KnownProgram& Know(const std::string& hostPath, const struct stat& info) {
  KnownProgram& known = KnownPrograms[hostPath];
  if (SameVersion(known, info)) return known;
  known = {};
  known.device = info.st_dev;
  known.inode = info.st_ino;
  known.size = info.st_size;
  known.changed = info.st_ctim;
  const std::string text = ReadStart(hostPath, kLargestExtractorFile);
  known.isExtractor = HasExtractorFileMark(text);
  std::string problem;
  known.readable =
      known.isExtractor && text.size() <= kLargestExtractorFile && ParseExtractorFile(text, known.file, problem);
  if (known.readable) known.text = text;
  return known;
}

bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A tool, looked up once per run.
const FoundTool& FindTool(const std::string& program) {
  auto known = FoundTools.find(program);
  if (known != FoundTools.end()) return known->second;
  std::string found;
  if (program.front() == '/') {
    if (IsExecutableFile(program)) found = program;
  } else {
    const char* path = std::getenv("PATH");
    for (std::string_view directory :
         file_system::SplitAt(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
      if (directory.empty() || directory.front() != '/') continue;
      const std::string candidate = std::string(directory) + "/" + program;
      if (IsExecutableFile(candidate)) {
        found = candidate;
        break;
      }
    }
  }
  FoundTool tool;
  std::string real;
  struct stat info;
  if (!found.empty() && file_system::RealHostPath(found, real) && stat(real.c_str(), &info) == 0) {
    tool = {found, DirectoryOf(real), real, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  }
  return FoundTools.emplace(program, tool).first->second;
}

bool CopyFrom(int source, off_t offset, off_t length, const std::string& target) {
  const auto make = [&target] {
    // Readable by all: the private directory keeps others out, and a
    // sandbox run as root reads it as nobody.
    return open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  };
  int output = make();
  if (output < 0 && errno == EEXIST && unlink(target.c_str()) == 0) output = make();
  if (output < 0) return false;
  off_t at = offset;
  off_t left = length;
  bool copied = true;
  while (left > 0) {
    ssize_t moved = copy_file_range(source, &at, output, nullptr, static_cast<std::size_t>(left), 0);
    if (moved <= 0) {
      // A file system without the in-kernel copy: plain reads and writes.
      char buffer[65536];
      const ssize_t got =
          pread(source, buffer, sizeof(buffer) < static_cast<std::size_t>(left) ? sizeof(buffer) : left, at);
      moved = got > 0 ? write(output, buffer, static_cast<std::size_t>(got)) : -1;
      if (moved != got || moved <= 0) {
        copied = false;
        break;
      }
      at += moved;
    }
    left -= moved;
  }
  close(output);
  return copied;
}

// The LZH archive behind a self-extractor's program part, copied into the
// private directory; false when the archive is to be passed as it is.
bool CopyFromLzhHeader(const std::string& hostArchive, const std::string& target) {
  const int source = open(hostArchive.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  std::vector<unsigned char> start(kLzhHeaderSearchBytes);
  const ssize_t got = pread(source, start.data(), start.size(), 0);
  const long header = got > 0 ? FindLzhHeader(start.data(), static_cast<std::size_t>(got)) : -1;
  struct stat info;
  bool copied = false;
  if (header > 0 && fstat(source, &info) == 0 && info.st_size - header <= kLargestLzhCopy) {
    copied = CopyFrom(source, header, info.st_size - header, target);
    if (!copied) unlink(target.c_str());
  }
  close(source);
  return copied;
}

// A link or copy of that name that an earlier run in this process left
// behind is replaced.
bool MakeLink(const std::string& target, const std::string& link) {
  if (symlink(target.c_str(), link.c_str()) == 0) return true;
  return errno == EEXIST && unlink(link.c_str()) == 0 && symlink(target.c_str(), link.c_str()) == 0;
}

// Gives the archive (open as `archive`, which it takes) a plain name;
// empty when that cannot be done. A copy lies in the private directory,
// which the child may read; a link's archive stays open for the rule that
// lets the child read it.
std::string PassArchive(const std::string& hostArchive, int archive, ArchiveForm form, int slot) {
  ReleaseArchive(slot);
  const std::string directory = child_start::SlotFolder(slot);
  if (directory.empty()) {
    close(archive);
    return {};
  }
  const std::string passed = directory + "/" + kArchiveLinkName;
  if (form == ArchiveForm::FromLzhHeader && CopyFromLzhHeader(hostArchive, passed)) {
    close(archive);
    PassedArchives[slot] = {passed, open(passed.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)};
    return passed;
  }
  // The sandbox hands the archive in by descriptor and takes only the
  // link's name: nothing need lie at that name.
  const bool linked = !sandbox::SandboxActive();
  if (linked && !MakeLink(kArchiveDescriptorPath, passed)) {
    close(archive);
    return {};
  }
  PassedArchives[slot] = {passed, archive, linked};
  return passed;
}

// A directory entry's kind as the listing tells it, asked of the file
// system only where the listing does not know.
struct EntryKind {
  bool directory = false;
  bool link = false;
};

// Calls `visit` for each entry of the open directory (and closes it): one
// read of the listing, which names each entry's kind on the usual file
// systems, so no entry is stat'ed for it. True when the listing was read
// to its end (and `after`, when given, holds the directory as it was then).
template <typename Visit>
bool ForEachEntry(int directory, Visit visit, struct stat* after = nullptr) {
  bool ended = false;
  alignas(dirent64) char listing[32768];
  for (;;) {
    const ssize_t got = getdents64(directory, listing, sizeof(listing));
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      at += entry->d_reclen;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      EntryKind kind{entry->d_type == DT_DIR, entry->d_type == DT_LNK};
      if (entry->d_type == DT_UNKNOWN) {
        struct stat info;
        if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        kind = {S_ISDIR(info.st_mode), S_ISLNK(info.st_mode)};
      }
      visit(directory, name, kind);
    }
  }
  if (after != nullptr && ended && fstat(directory, after) != 0) ended = false;
  close(directory);
  return ended;
}

// No folder on the way to the real path (nor the root) is writable by
// group or others without the sticky bit. A folder may change at any
// time, so each is looked at on every check.
bool FoldersAreTrusted(const std::string& real) {
  for (std::size_t slash = real.rfind('/'); slash != std::string::npos && slash > 0;
       slash = real.rfind('/', slash - 1)) {
    struct stat folder;
    if (stat(real.substr(0, slash).c_str(), &folder) != 0) return false;
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0) return false;
  }
  struct stat root;
  return stat("/", &root) == 0 && ((root.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (root.st_mode & S_ISVTX) != 0);
}

constexpr std::size_t kMostProvenFiles = 64;

}  // namespace

bool IsTrustedMode(mode_t mode) {
  return (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsTrustedFile(const std::string& hostPath, const struct stat& info) {
  if (!IsTrustedMode(info.st_mode) || (info.st_uid != 0 && info.st_uid != geteuid())) return false;
  // The real path is resolved once per version of the file (the same
  // file, its change time unmoved); the folders on it are looked at each
  // time.
  struct Resolved {
    dev_t device;
    ino_t inode;
    timespec changed;
    std::string real;
  };
  static std::map<std::string, Resolved> resolved;
  const auto known = resolved.find(hostPath);
  if (known != resolved.end()) {
    const Resolved& was = known->second;
    if (was.device == info.st_dev && was.inode == info.st_ino && was.changed.tv_sec == info.st_ctim.tv_sec &&
        was.changed.tv_nsec == info.st_ctim.tv_nsec) {
      return FoldersAreTrusted(was.real);
    }
    resolved.erase(known);
  }
  std::string real;
  if (!file_system::RealHostPath(hostPath, real)) return false;
  if (resolved.size() >= kMostProvenFiles) resolved.clear();
  resolved[hostPath] = {info.st_dev, info.st_ino, info.st_ctim, real};
  return FoldersAreTrusted(real);
}

bool IsExtractorFile(const std::string& hostPath, const struct stat& info) {
  return Know(hostPath, info).isExtractor;
}

DosError PrepareExtractorCommand(const std::string& hostExtractorFile, const struct stat& info,
                                 const std::string& hostArchive, const std::vector<std::string>& patterns,
                                 const std::string& workDirectory, ChildCommand& command, int slot) {
  const KnownProgram& known = Know(hostExtractorFile, info);
  if (!known.readable) return kInvalidFormat;
  const int archive = open(hostArchive.c_str(), O_PATH | O_CLOEXEC);
  struct stat archiveInfo;
  if (archive < 0 || fstat(archive, &archiveInfo) != 0 || !S_ISREG(archiveInfo.st_mode)) {
    if (archive >= 0) close(archive);
    return kFileNotFound;
  }
  for (const ExtractorTool& tool : known.file.tools) {
    const FoundTool& found = FindTool(tool.program);
    if (found.path.empty()) continue;
    const std::string passed = PassArchive(hostArchive, archive, tool.archive, slot);
    if (passed.empty()) return kAccessDenied;
    command.program = found.path;
    command.argv = FillArguments(tool, passed, patterns);
    command.argv.insert(command.argv.begin(), found.path);
    // The tool may list the private directory (arj does) and read the
    // archive behind the link.
    command.confinement = {workDirectory, {found.realDirectory}, {DirectoryOf(passed)}, {}};
    const int linked = PassedArchives[slot].archive;
    if (linked >= 0) command.confinement.readFiles.push_back(linked);
    command.slot = slot;
    command.archivePath = passed;
    command.archiveDescriptor = linked;
    command.patterns = patterns;
    command.choice = ChooseByPatterns;
    command.toolPatterns = WritePatterns(tool.patterns, patterns).size();
    return kNoError;
  }
  close(archive);
  return kFileNotFound;
}

std::string ExtractorIdentity(const std::string& hostExtractorFile, const struct stat& info) {
  const KnownProgram& known = Know(hostExtractorFile, info);
  if (!known.readable) return {};
  for (const ExtractorTool& tool : known.file.tools) {
    const FoundTool& found = FindTool(tool.program);
    if (found.path.empty()) continue;
    return "tool " + found.path + "\nreal " + found.real + " " + std::to_string(found.size) + " " +
           std::to_string(found.modified) + "\nfile\n" + known.text;
  }
  return {};
}

bool ExtractorFileTools(const std::string& hostExtractorFile, const struct stat& info,
                        std::vector<std::string>& tools) {
  tools.clear();
  const KnownProgram& known = Know(hostExtractorFile, info);
  if (!known.readable) return false;
  bool found = false;
  for (const ExtractorTool& tool : known.file.tools) {
    tools.push_back(tool.program);
    found = found || !FindTool(tool.program).path.empty();
  }
  return found;
}

void ReleaseArchive(int slot) {
  const auto passed = PassedArchives.find(slot);
  if (passed == PassedArchives.end()) return;
  if (passed->second.onDisk) unlink(passed->second.path.c_str());
  if (passed->second.archive >= 0) close(passed->second.archive);
  PassedArchives.erase(passed);
}

bool MoveEverything(const std::string& hostFrom, const std::string& hostTo, struct stat* emptied) {
  const int from = open(hostFrom.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) return false;
  const int to = open(hostTo.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool allMoved = to >= 0;
  bool ended = false;
  if (to >= 0) {
    ended = ForEachEntry(
        from,
        [to, &allMoved](int parent, const std::string& name, EntryKind) {
          if (renameat(parent, name.c_str(), to, name.c_str()) != 0) allMoved = false;
        },
        emptied);
    close(to);
  } else {
    close(from);
  }
  // What could not be moved (a folder of that name is there) goes.
  if (!allMoved) child_start::EmptyFolderAt(hostFrom);
  return allMoved && ended && emptied != nullptr;
}

long FindLzhHeader(const unsigned char* data, std::size_t size) {
  constexpr std::size_t kLevelAt = 20;
  for (std::size_t at = 0; at + kLevelAt < size; ++at) {
    const unsigned char* h = data + at;
    const bool method = h[2] == '-' && h[3] == 'l' && (h[4] == 'h' || h[4] == 'z') && h[6] == '-';
    if (!method) continue;
    const unsigned level = h[kLevelAt];
    if (level <= 1) {
      // Levels 0 and 1: the header's length, then the sum of its bytes.
      const std::size_t length = h[0];
      if (length < kLevelAt || at + 2 + length > size) continue;
      unsigned sum = 0;
      for (std::size_t i = 0; i < length; ++i) sum += h[2 + i];
      if ((sum & 0xFF) == h[1]) return static_cast<long>(at);
    } else if (level == 2) {
      const std::size_t length = h[0] | (h[1] << 8);
      if (length >= 26) return static_cast<long>(at);
    }
  }
  return -1;
}

}  // namespace platform::extractors
