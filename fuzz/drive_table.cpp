// ConfigureDrives over arbitrary table texts: a table it takes maps only
// letters A to Z to absolute host directories (existing ones, but for an
// empty removable drive) with upper-case
// labels of at most 11 characters, names a problem only when it refuses,
// and reads the same after being written back as its items; the fuzz drives
// are set up again after each input.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "platform/file_system/drives.h"

namespace {

bool IsHostDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const char* KindName(platform::file_system::DriveKind kind) {
  switch (kind) {
    case platform::file_system::DriveKind::Floppy:
      return "floppy";
    case platform::file_system::DriveKind::Removable:
      return "removable";
    case platform::file_system::DriveKind::CdRom:
      return "cdrom";
    case platform::file_system::DriveKind::Fixed:
      break;
  }
  return "fixed";
}

// The table as items again, one per mapped drive.
std::string WrittenBack() {
  std::string table;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const platform::file_system::DriveInfo* drive = platform::file_system::FindDrive(letter);
    if (drive == nullptr) continue;
    table += std::string(1, letter) + "=" + drive->hostRoot + ":" + KindName(drive->kind);
    if (!drive->label.empty()) table += ":label=" + drive->label;
    if (drive->readOnly) table += ":readonly";
    table += ";";
  }
  return table;
}

struct DriveView {
  std::string root;
  platform::file_system::DriveKind kind;
  std::string label;
  bool readOnly;
  bool noDisk;
  bool operator==(const DriveView&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Seeds name the fuzz tree as "@"; the fuzzer mutates around it.
  std::string table;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '@') {
      table += fuzzing::FuzzTreeRoot();
    } else {
      table.push_back(static_cast<char>(data[i]));
    }
  }

  std::string problem;
  bool taken = platform::file_system::ConfigureDrives(table, problem);
  if (taken) {
    DriveView views[26];
    bool mapped[26] = {};
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const platform::file_system::DriveInfo* drive = platform::file_system::FindDrive(letter);
      FUZZ_CHECK(drive == platform::file_system::FindDrive(static_cast<char>(letter + 32)));
      if (drive == nullptr) continue;
      FUZZ_CHECK(drive->letter == letter);
      FUZZ_CHECK_ABOUT(!drive->hostRoot.empty() && drive->hostRoot.front() == '/', drive->hostRoot);
      FUZZ_CHECK_ABOUT(drive->hostRoot == "/" || drive->hostRoot.back() != '/', drive->hostRoot);
      FUZZ_CHECK_ABOUT(drive->hostRoot.find(':') == std::string::npos, drive->hostRoot);
      // A drive one can take the disk out of may be empty; a fixed one exists.
      FUZZ_CHECK_ABOUT(IsHostDirectory(drive->hostRoot) != drive->noDisk, drive->hostRoot);
      FUZZ_CHECK(!drive->noDisk || drive->kind != platform::file_system::DriveKind::Fixed);
      FUZZ_CHECK_ABOUT(drive->label.size() <= 11, drive->label);
      for (char c : drive->label) FUZZ_CHECK_ABOUT(!(c >= 'a' && c <= 'z'), drive->label);
      mapped[letter - 'A'] = true;
      views[letter - 'A'] = {drive->hostRoot, drive->kind, drive->label, drive->readOnly, drive->noDisk};
    }
    for (char c : std::string_view("@[`{0 ")) FUZZ_CHECK(platform::file_system::FindDrive(c) == nullptr);

    // Written back as items, the table maps the same drives.
    std::string again = WrittenBack();
    std::string secondProblem;
    FUZZ_CHECK_ABOUT(platform::file_system::ConfigureDrives(again, secondProblem), again + " / " + secondProblem);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const platform::file_system::DriveInfo* drive = platform::file_system::FindDrive(letter);
      FUZZ_CHECK((drive != nullptr) == mapped[letter - 'A']);
      if (drive != nullptr) {
        FUZZ_CHECK_ABOUT((DriveView{drive->hostRoot, drive->kind, drive->label, drive->readOnly, drive->noDisk}) ==
                             views[letter - 'A'],
                         again);
      }
    }
  } else {
    FUZZ_CHECK(!problem.empty());
  }

  std::string restoreProblem;
  FUZZ_CHECK(platform::file_system::ConfigureDrives(fuzzing::FuzzDriveTable(), restoreProblem));
  return 0;
}
