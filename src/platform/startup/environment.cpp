#include "platform/startup/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/child_start/private_temp.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/host_names.h"
#include "platform/file_system/host_text.h"

extern char** environ;

namespace platform::startup {

namespace {

std::vector<std::string> Environment;

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

std::string_view NameOf(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The value of a host variable (the name as it is); false when unset.
bool FindHost(const std::vector<std::string>& host, std::string_view name, std::string& value) {
  for (const std::string& entry : host) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      value = entry.substr(name.size() + 1);
      return true;
    }
  }
  return false;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A backslash and an 8.3 name: what a program's path adds to its directory.
constexpr std::size_t kProgramNameRoom = 1 + 12;

// The DOS form of a directory to look for programs in, when a program's
// path in it fits a DOS path.
bool HostToDosProgramDirectory(const std::string& hostDirectory, std::string& dos) {
  return file_system::HostToDos(hostDirectory, dos) && dos.size() + kProgramNameRoom <= file_system::kMaxDosPathLength;
}

// The extractors' directory in DOS form, mapped as a drive of its own when
// no drive holds it with room for a program name after it; empty when it
// does not exist or no letter is free.
std::string ExtractorsDosDirectory(const std::string& hostDirectory) {
  if (hostDirectory.empty()) return {};
  std::error_code ignored;
  const std::string directory =
      WithoutTrailingSlashes(std::filesystem::absolute(hostDirectory, ignored).lexically_normal().string());
  if (!IsDirectory(directory)) return {};
  std::string dos;
  if (HostToDosProgramDirectory(directory, dos)) return dos;
  file_system::DriveInfo drive;
  drive.letter = file_system::LastFreeDriveLetter();
  drive.hostRoot = directory;
  drive.kind = file_system::DriveKind::Removable;
  drive.readOnly = true;
  if (drive.letter == 0 || !file_system::AddDrive(drive)) return {};
  return file_system::HostToDos(directory, dos) ? dos : std::string();
}

std::string DosPathList(const std::string& hostPath, const std::string& extractors) {
  std::string list;
  for (std::string_view piece : file_system::SplitAt(hostPath, ':')) {
    const std::string element = WithoutTrailingSlashes(std::string(piece));
    std::string dos;
    if (!element.empty() && element.front() == '/' && HostToDosProgramDirectory(element, dos)) {
      if (!list.empty()) list += ';';
      list += dos;
    }
  }
  if (!extractors.empty()) {
    if (!list.empty()) list += ';';
    list += extractors;
  }
  return list;
}

std::string TempBase(const std::vector<std::string>& host) {
  std::string base;
  if (FindHost(host, "TMPDIR", base) && !base.empty() && base.front() == '/') return base;
  return "/tmp";
}

// The DOS form of the private directory, when a drive the run may write
// holds it within a DOS path (with room for the trailing backslash).
bool IsWritableOnADrive(const std::string& hostDirectory, std::string& dos) {
  if (!file_system::HostToDos(hostDirectory, dos) || dos.size() + 1 > file_system::kMaxDosPathLength) return false;
  const file_system::DriveInfo* drive = file_system::FindDrive(dos.front());
  return drive != nullptr && !drive->readOnly && drive->kind != file_system::DriveKind::CdRom;
}

// The private directory as the root of a drive of its own: the last free
// letter, after the extractors' drive has taken its own; removable, as the
// areas run maps its areas' work places, so no placement rule that looks
// for a fixed drive picks it up.
bool MapOwnDrive(const std::string& hostDirectory, std::string& dos) {
  file_system::DriveInfo drive;
  drive.letter = file_system::LastFreeDriveLetter();
  drive.hostRoot = hostDirectory;
  drive.kind = file_system::DriveKind::Removable;
  if (drive.letter == 0 || !file_system::AddDrive(drive)) return false;
  dos = std::string(1, drive.letter) + ":";
  return true;
}

// PKTMP as the program sees it, or empty to leave it unset. A value that
// a DOS path cannot hold is not shown: cut, it would name another place.
std::string DosTempSetting(const std::vector<std::string>& host) {
  std::string value;
  if (FindHost(host, "PKTMP", value) && !value.empty()) {
    if (value.front() != '/') return value;
    std::string dos;
    if (!file_system::HostToDos(WithoutTrailingSlashes(value), dos)) return {};
    // The trailing separator decides whether the work directory goes inside
    // or beside the directory named.
    if (value.size() > 1 && value.back() == '/' && dos.back() != '\\') dos += '\\';
    return dos.size() <= file_system::kMaxDosPathLength ? dos : std::string();
  }
  const std::string made = child_start::MakePrivateTemp(TempBase(host));
  if (made.empty()) return {};
  std::string dos;
  if (!IsWritableOnADrive(made, dos) && !MapOwnDrive(made, dos)) {
    child_start::RemovePrivateTempDirectory();
    return {};
  }
  return dos + '\\';
}

// Sets the entry at `position`, or appends it when the host had none.
void Put(std::vector<std::string>& environment, std::size_t position, const std::string& name,
         const std::string& value) {
  const std::string entry = name + "=" + value;
  if (position < environment.size()) {
    environment[position] = entry;
  } else {
    environment.push_back(entry);
  }
}

}  // namespace

void BuildDosEnvironment(const std::string& extractorsHostDirectory) {
  std::vector<std::string> host;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) host.emplace_back(*entry);
  BuildDosEnvironment(host, extractorsHostDirectory);
}

void BuildDosEnvironment(const std::vector<std::string>& hostEnvironment, const std::string& extractorsHostDirectory) {
  std::vector<std::string> environment;
  std::size_t pathAt = SIZE_MAX;
  std::size_t tempAt = SIZE_MAX;
  child_start::RemovePrivateTempDirectory();
  // The first PATH and PKTMP count, as getenv finds them; later copies go.
  for (const std::string& entry : hostEnvironment) {
    if (entry.find('=') == std::string::npos) continue;
    const std::string_view name = NameOf(entry);
    if (name == "PATH" || name == "PKTMP") {
      std::size_t& at = name == "PATH" ? pathAt : tempAt;
      if (at != SIZE_MAX) continue;
      at = environment.size();
    }
    environment.push_back(entry);
  }

  std::string hostPath;
  FindHost(hostEnvironment, "PATH", hostPath);
  const std::string path = DosPathList(hostPath, ExtractorsDosDirectory(extractorsHostDirectory));
  const std::string temp = DosTempSetting(hostEnvironment);

  // Entries to drop are marked first and removed last, so positions hold.
  const std::string kDropped;
  if (path.empty() && pathAt != SIZE_MAX) {
    environment[pathAt] = kDropped;
  } else if (!path.empty()) {
    Put(environment, pathAt, "PATH", path);
  }
  if (temp.empty() && tempAt != SIZE_MAX) {
    environment[tempAt] = kDropped;
  } else if (!temp.empty()) {
    Put(environment, tempAt, "PKTMP", temp);
  }
  std::erase(environment, kDropped);
  Environment = std::move(environment);
}

std::string GetEnvironmentVariable(std::string_view name) {
  const std::string wanted = UpperCase(name);
  for (const std::string& entry : Environment) {
    if (UpperCase(NameOf(entry)) == wanted) return entry.substr(entry.find('=') + 1);
  }
  return {};
}

const std::vector<std::string>& DosEnvironment() {
  return Environment;
}

std::string DefaultExtractorsDirectory() {
  const char* setting = std::getenv("LUMVEK_EXTRACTORS");
  std::error_code ignored;
  if (setting != nullptr && *setting != '\0') {
    return WithoutTrailingSlashes(std::filesystem::absolute(setting, ignored).lexically_normal().string());
  }
  char binary[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", binary, sizeof(binary) - 1);
  if (length <= 0) return {};
  binary[length] = '\0';
  // The build tree keeps them beside the binary; an installed binary in
  // bin/ finds them in libexec/lumvek/ beside bin/.
  const std::filesystem::path folder = std::filesystem::path(binary).parent_path();
  const std::string besideBinary = (folder / "extractors").string();
  if (IsDirectory(besideBinary)) return besideBinary;
  return (folder.parent_path() / "libexec" / "lumvek").lexically_normal().string();
}

bool ExtractorsDirectoryExists() {
  const std::string directory = DefaultExtractorsDirectory();
  return !directory.empty() && IsDirectory(directory);
}

void RemovePrivateTemp() {
  child_start::RemovePrivateTempDirectory();
}

}  // namespace platform::startup
