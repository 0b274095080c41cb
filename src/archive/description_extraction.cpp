#include "archive/description_extraction.h"

#include <array>
#include <cstdint>

#include "app/fatal_error.h"
#include "archive/current_file.h"
#include "archive/dos_operations.h"
#include "archive/extractor_location.h"
#include "fs/path_helpers.h"
#include "fs/work_directory.h"
#include "listing/text_format.h"
#include "platform/clock.h"
#include "platform/directory_search.h"
#include "platform/files.h"
#include "platform/link_checks.h"
#include "platform/startup.h"

namespace archive {

using listing::PathText;

namespace {

constexpr std::array<std::string_view, 3> kDescriptionMasks{"*.DIZ", "*.SDI", "*.DES"};
constexpr std::string_view kFixedDescriptionName = "FILE_ID.DIZ";
constexpr std::uint32_t kTempNumbers = 63999;

enum class CopyResult : std::uint8_t { Copied, SourceRefused, TargetFailed };

[[noreturn]] void ExtractorMissing(ArchiveType type) {
  switch (type) {
    case Arc:
      app::FatalError("Can NOT find " + ArchiverPaths.arc);
    case Zip:
    case SfxZip:
      app::FatalError("Can NOT find PKUNZIP");
    case Arj:
    case SfxArj:
      app::FatalError("Can NOT find ARJ.EXE");
    default:
      app::FatalError("Can NOT find " + ArchiverPaths.lzh);
  }
}

// Only a file whose folder is the work directory itself.
bool LiesInWorkDirectory(std::string_view path) {
  return fs::ExpandPath(fs::StripTrailingBackslash(fs::DirPart(path))) == fs::ExpandPath(fs::WorkDirPath);
}

// The first description the extractor left, by the order of the masks,
// else the fixed name.
PathText FindDescription() {
  for (std::string_view mask : kDescriptionMasks) {
    platform::SearchRecord found;
    if (platform::FindFirst(fs::JoinPath(fs::WorkDirPath, mask), platform::kAttrAll, found) == platform::kNoError) {
      return fs::JoinPath(fs::WorkDirPath, found.name);
    }
  }
  return fs::JoinPath(fs::WorkDirPath, kFixedDescriptionName);
}

void WriteAll(platform::FileHandle handle, const std::string& bytes) {
  std::uint32_t written = 0;
  platform::WriteFile(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
}

CopyResult CopyDescription(std::string_view source, std::string_view target, platform::DosError& error) {
  platform::FileHandle input = 0;
  error = LiesInWorkDirectory(source) ? platform::OpenFileWithoutLinks(source, input) : platform::kAccessDenied;
  if (error != platform::kNoError) return CopyResult::SourceRefused;
  platform::FileHandle output = 0;
  error = platform::CreateFile(target, 0, output);
  if (error != platform::kNoError) {
    platform::CloseFile(input);
    return CopyResult::TargetFailed;
  }
  std::array<char, 4096> buffer{};
  std::string converted;
  std::uint32_t got = 0;
  while (platform::ReadFile(input, buffer.data(), buffer.size(), got) == platform::kNoError && got > 0) {
    converted.clear();
    for (std::uint32_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c == '\r') continue;
      if (c == '\n') converted += '\r';
      converted += c;
    }
    WriteAll(output, converted);  // write errors are ignored
  }
  platform::CloseFile(input);
  platform::CloseFile(output);
  DeleteFile(source);
  return CopyResult::Copied;
}

}  // namespace

bool IsCandidate(std::string_view directory, const fs::FileRecord& entry) {
  if (entry.attributes == platform::kAttrDirectory) return false;
  if (!entry.name.empty() && entry.name.front() == '.') return false;
  if (fs::WorkDirPath.contains(entry.name)) return false;
  // Cut to 79 characters, the path would name another file.
  if ((fs::AddTrailingBackslash(directory) + entry.name).size() > PathText::kCapacity) return false;
  const PathText full = fs::JoinPath(directory, entry.name);
  if (platform::FindFirst(full, platform::kAttrAll, FoundFile) != platform::kNoError) return false;
  CurrentArchiveType = ArchiveTypeByContent(full);
  CurrentArchivePath = full;
  const PathText* extractor = ExtractorPathFor(CurrentArchiveType);
  return extractor != nullptr && !extractor->empty();
}

bool ExtractDescription(ExtractorRunner runner) {
  CurrentArchiveType = ArchiveTypeByContent(CurrentArchivePath);
  const PathText* extractor = ExtractorPathFor(CurrentArchiveType);
  if (extractor == nullptr) app::FatalError(CurrentArchivePath + " : Not a valid Archive File (ARJ,ZIP,LZH,ARC)");
  if (!FileExists(*extractor)) ExtractorMissing(CurrentArchiveType);

  // Extracted anywhere but the work directory, the files would land among
  // the sysop's own.
  if (!platform::IsRealDirectory(fs::WorkDirPath) ||
      !fs::ChangeDriveAndDirectory(fs::StripTrailingBackslash(fs::WorkDirPath))) {
    return false;
  }
  runner(*extractor, CommandVerbFor(CurrentArchiveType) + CurrentArchivePath + kDescriptionPatterns);
  platform::ExitIfInterrupted();
  // Swapped for a link while the extractor ran, the work directory would
  // lead the search and the emptying into someone else's files.
  if (!platform::IsRealDirectory(fs::WorkDirPath)) return false;

  ExtractedDescriptionPath = FindDescription();
  TakenDescriptionName = listing::NameText();
  if (FileExists(ExtractedDescriptionPath)) {
    TakenDescriptionName = fs::NameAndExtension(ExtractedDescriptionPath).view();
    // A copy over a file of its own name would truncate the very
    // description it reads when the extractor left one of that name.
    PathText newName;
    do {
      newName = fs::NameOnly(MakeTempName()) + ".DIZ";
    } while (FileExists(newName));
    platform::DosError error = platform::kNoError;
    switch (CopyDescription(ExtractedDescriptionPath, newName, error)) {
      case CopyResult::Copied:
        ExtractedDescriptionPath = fs::JoinPath(fs::WorkDirPath, newName);
        return true;
      case CopyResult::TargetFailed:
        app::FatalError("Can NOT rename file", app::FailureDetail(fs::JoinPath(fs::WorkDirPath, newName), error));
      case CopyResult::SourceRefused:
        TakenDescriptionName = listing::NameText();
        break;  // not a plain file of the work directory: no description
    }
  }
  fs::EmptyWorkDirectory();
  return false;
}

platform::DosError ConvertDescriptionFile(std::string_view source, std::string_view target) {
  platform::DosError error = platform::kNoError;
  CopyDescription(source, target, error);
  return error;
}

bool DeleteFile(std::string_view path) {
  platform::FileHandle handle = 0;
  if (platform::OpenFile(path, platform::AccessMode::ReadWrite, handle) != platform::kNoError) return false;
  platform::CloseFile(handle);
  return platform::DeleteFile(path) == platform::kNoError;
}

PathText MakeTempName() {
  for (;;) {
    const auto number = static_cast<std::int64_t>(platform::Random(kTempNumbers)) + 1;
    PathText name = "xxx" + listing::PadLeft(listing::IntToText(number, 0, false), 5) + ".$$$";
    if (!FileExists(name)) return name;
  }
}

}  // namespace archive
