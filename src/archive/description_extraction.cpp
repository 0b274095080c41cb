#include "archive/description_extraction.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/extractor_location.h"
#include "archive/stored_extraction.h"
#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "fs/work_directory.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "platform/file_system/link_checks.h"
#include "platform/process/clock.h"
#include "platform/process/stop_signals.h"
#include "platform/sandbox/sandbox_copy_out.h"
#include "run_state/current_file.h"
#include "run_state/fatal_error.h"
#include "text/text_format.h"

namespace archive {

using text::PathText;

namespace {

constexpr std::array<std::string_view, 3> kDescriptionMasks{"*.DIZ", "*.SDI", "*.DES"};
constexpr std::string_view kFixedDescriptionName = "FILE_ID.DIZ";
constexpr std::uint32_t kTempNumbers = 63999;

enum class CopyResult : std::uint8_t { Copied, SourceRefused, TargetFailed };

// The archive whose head the candidate test read for the type in hand:
// the extraction takes that type rather than reading the head again.
PathText HeadReadFor;
std::uint64_t ScanMark = 0;  // see NoteScanEnded; 0 while no scan holds

[[noreturn]] void ExtractorMissing(file_type::ArchiveType type) {
  switch (type) {
    case file_type::Arc:
      run_state::FatalError("Can NOT find " + ArchiverPaths.arc);
    case file_type::Zip:
    case file_type::SfxZip:
      run_state::FatalError("Can NOT find PKUNZIP");
    case file_type::Arj:
    case file_type::SfxArj:
      run_state::FatalError("Can NOT find ARJ.EXE");
    default:
      run_state::FatalError("Can NOT find " + ArchiverPaths.lzh);
  }
}

// Only a file whose folder is the work directory itself.
bool LiesInWorkDirectory(std::string_view path) {
  return dos_path::ExpandPath(dos_path::StripTrailingBackslash(dos_path::DirPart(path))) ==
         dos_path::ExpandPath(fs::WorkDirPath);
}

// The extractors a kept result found in place, with the work directory a
// real directory, while nothing has changed since (the layer changed
// nothing, no child started or ended): the next kept result of one of
// them needs no look at either.
struct ProvenPlaces {
  std::uint64_t mark = 0;
  std::vector<PathText> extractors;
};
ProvenPlaces Proven;

bool PlacesProven(const PathText& extractor) {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  return mark != 0 && mark == Proven.mark &&
         std::find(Proven.extractors.begin(), Proven.extractors.end(), extractor) != Proven.extractors.end();
}

void NotePlacesProven(const PathText& extractor) {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  if (mark == 0) return;
  if (mark != Proven.mark) Proven = ProvenPlaces{mark, {}};
  Proven.extractors.push_back(extractor);
}

// The extractors found in place before children started with them, in the
// sandbox, while nothing else has changed since.
ProvenPlaces FoundAtStart;

bool FoundAtStartStill(const PathText& extractor) {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  return mark != 0 && mark == FoundAtStart.mark &&
         std::find(FoundAtStart.extractors.begin(), FoundAtStart.extractors.end(), extractor) !=
             FoundAtStart.extractors.end();
}

// The work directory as a look found it a real directory (where it was on
// the host), under a trust mark: while nothing has changed since, the
// next archive needs neither that look again nor a change of directory
// where it is current already.
struct WorkDirectoryLook {
  std::uint64_t mark = 0;
  std::string hostPath;
};
WorkDirectoryLook WorkLook;

bool WorkDirectoryIsReal() {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  if (mark != 0 && mark == WorkLook.mark) return true;
  WorkLook = {};
  if (!platform::file_system::IsRealDirectory(fs::WorkDirPath, WorkLook.hostPath)) return false;
  WorkLook.mark = mark;
  return true;
}

bool WorkDirectoryIsCurrent() {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  if (mark == 0 || mark != WorkLook.mark || fs::WorkDirPath.size() < 2 || fs::WorkDirPath[1] != ':') return false;
  const char letter = platform::file_system::SelectedDriveLetter();
  const platform::file_system::DriveDirectory* current = platform::file_system::CurrentDirectoryOf(letter);
  return text::UpperCase(fs::WorkDirPath)[0] == letter && current != nullptr && current->hostPath == WorkLook.hostPath;
}

// The first description the extractor left, by the order of the masks,
// else the fixed name.
PathText FindDescription() {
  for (std::string_view mask : kDescriptionMasks) {
    platform::file_system::SearchRecord found;
    if (platform::file_system::FindFirst(dos_path::JoinPath(fs::WorkDirPath, mask), platform::kAttrAll, found) ==
        platform::kNoError) {
      return dos_path::JoinPath(fs::WorkDirPath, found.name);
    }
  }
  return dos_path::JoinPath(fs::WorkDirPath, kFixedDescriptionName);
}

void WriteAll(platform::file_system::FileHandle handle, const std::string& bytes) {
  std::uint32_t written = 0;
  platform::file_system::WriteFile(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
}

// `raw`, when given, gets the source's bytes as read; false in
// `rawWhole` when a read failed before its end.
CopyResult CopyDescription(std::string_view source, std::string_view target, platform::DosError& error,
                           std::string* raw = nullptr, bool* rawWhole = nullptr) {
  platform::file_system::FileHandle input = 0;
  error = LiesInWorkDirectory(source) ? platform::file_system::OpenFileWithoutLinks(source, input)
                                      : platform::kAccessDenied;
  if (error != platform::kNoError) return CopyResult::SourceRefused;
  platform::file_system::FileHandle output = 0;
  error = platform::file_system::CreateFile(target, 0, output);
  if (error != platform::kNoError) {
    platform::file_system::CloseFile(input);
    return CopyResult::TargetFailed;
  }
  std::array<char, 4096> buffer{};
  std::string converted;
  std::uint32_t got = 0;
  platform::DosError read = platform::kNoError;
  while ((read = platform::file_system::ReadFile(input, buffer.data(), buffer.size(), got)) == platform::kNoError &&
         got > 0) {
    converted.clear();
    AppendConverted(converted, buffer.data(), got);
    if (raw != nullptr) raw->append(buffer.data(), got);
    WriteAll(output, converted);  // write errors are ignored
  }
  if (rawWhole != nullptr) *rawWhole = read == platform::kNoError;
  platform::file_system::CloseFile(input);
  platform::file_system::CloseFile(output);
  DeleteFile(source);
  return CopyResult::Copied;
}

// The kept result's description, converted, in memory; nothing of the
// work directory is touched.
bool TakeKeptDescription() {
  run_state::TakenDescriptionName = text::NameText();
  if (!KeptInHand.result.found) return false;
  run_state::TakenDescriptionName = KeptInHand.result.member;
  run_state::ExtractedDescriptionText.clear();
  AppendConverted(run_state::ExtractedDescriptionText, KeptInHand.result.description.data(),
                  KeptInHand.result.description.size());
  // Most archives give a member of the same name: its path in the work
  // directory is joined once while nothing changes.
  static PathText member;
  static PathText work;
  static PathText joined;
  static std::uint64_t joinedUnder = 0;
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  if (mark == 0 || joinedUnder != mark || member.view() != KeptInHand.result.member || work != fs::WorkDirPath) {
    member = PathText(KeptInHand.result.member);
    work = fs::WorkDirPath;
    joined = dos_path::JoinPath(fs::WorkDirPath, KeptInHand.result.member);
    joinedUnder = mark;
  }
  run_state::ExtractedDescriptionPath = joined;
  run_state::DescriptionInMemory = true;
  return true;
}

// The type the archive's content gives (a kept result's, for a hit) and
// its extractor; a type with no extractor, or one missing, ends the run.
// `proven`: a kept result whose extractor and work directory need no look.
const PathText* SettleArchiveType(bool kept, bool& proven) {
  if (kept) {
    run_state::CurrentArchiveType = KeptInHand.result.archiveType;
  } else if (HeadReadFor.empty() || HeadReadFor != run_state::CurrentArchivePath) {
    run_state::CurrentArchiveType = file_type::ArchiveTypeByContent(run_state::CurrentArchivePath);
  }
  HeadReadFor = PathText();
  const PathText* extractor = ExtractorPathFor(run_state::CurrentArchiveType);
  if (extractor == nullptr)
    run_state::FatalError(run_state::CurrentArchivePath + " : Not a valid Archive File (ARJ,ZIP,LZH,ARC)");
  proven = kept && PlacesProven(*extractor);
  if (!proven && !FoundAtStartStill(*extractor) && !dos_path::FileExists(*extractor))
    ExtractorMissing(run_state::CurrentArchiveType);
  return extractor;
}

// A store hit: the screen shows the extraction's line, nothing runs.
bool TakeFromStore(std::string_view commandLine) {
  RunExtractor("", commandLine);  // the "Processing --> " line alone
  platform::process::ExitIfInterrupted();
  ++ResultsFromStore;
  return TakeKeptDescription();
}

// The extractor, run with the work directory current; false when it could
// not be made current, or was swapped for a link while the extractor ran
// (the search and the emptying would lead into someone else's files).
bool RunInWorkDirectory(ExtractorRunner runner, std::string_view extractor, std::string_view commandLine,
                        bool& ranToItsEnd) {
  platform::sandbox::ForgetHandedBack(0);
  if (!WorkDirectoryIsCurrent() &&
      !dos_path::ChangeDriveAndDirectory(dos_path::StripTrailingBackslash(fs::WorkDirPath)))
    return false;
  // A child in a folder of its own hands its descriptions back in memory:
  // nothing of them is written to the work directory, read back, deleted.
  platform::sandbox::HandDescriptionsBackInMemory(true);
  ranToItsEnd = runner(extractor, commandLine);
  platform::sandbox::HandDescriptionsBackInMemory(false);
  platform::process::ExitIfInterrupted();
  if (WorkDirectoryIsReal()) return true;
  platform::sandbox::ForgetHandedBack(0);
  return false;
}

// The extraction's outcome, for the store: only a run to its own end is a
// fact of the archive.
void KeepOutcome(std::string_view extractor, bool ranToItsEnd, std::string_view member, const std::string& raw) {
  if (ranToItsEnd) KeepExtraction(extractor, run_state::CurrentArchiveType, !member.empty(), member, raw);
}

// The description among the files the child handed back, found as the
// search of the work directory would find them there (by the DOS names
// they would show under, by the order of the masks, then of the names),
// and held in memory: nothing of it reaches the disk.
bool TakeHandedDescription(const std::vector<platform::sandbox::HandedFile>& handed, std::string_view extractor,
                           bool ranToItsEnd) {
  run_state::TakenDescriptionName = text::NameText();
  std::vector<std::string> names;
  names.reserve(handed.size());
  for (const platform::sandbox::HandedFile& file : handed) names.push_back(file.name);
  const platform::file_system::DirectoryListing shown = platform::file_system::BuildListing(std::move(names));
  for (std::string_view mask : kDescriptionMasks) {
    for (const platform::file_system::DirectoryEntry& entry : shown.entries) {
      if (!platform::file_system::MatchesShortPattern(mask, entry.dosName)) continue;
      for (const platform::sandbox::HandedFile& file : handed) {
        if (file.name != entry.hostName) continue;
        run_state::TakenDescriptionName = entry.dosName;
        run_state::ExtractedDescriptionPath = dos_path::JoinPath(fs::WorkDirPath, entry.dosName);
        run_state::ExtractedDescriptionText.clear();
        AppendConverted(run_state::ExtractedDescriptionText, file.bytes.data(), file.bytes.size());
        run_state::DescriptionInMemory = true;
        KeepOutcome(extractor, ranToItsEnd, entry.dosName, file.bytes);
        return true;
      }
    }
  }
  run_state::ExtractedDescriptionPath = dos_path::JoinPath(fs::WorkDirPath, kFixedDescriptionName);
  KeepOutcome(extractor, ranToItsEnd, "", "");
  return false;
}

// The description the extractor left in the work directory itself (a
// child that wrote there), converted into a copy of a free name; false
// when there is none, or it is no plain file of the work directory.
bool TakeDescriptionFromDisk(std::string_view extractor, bool ranToItsEnd) {
  run_state::ExtractedDescriptionPath = FindDescription();
  run_state::TakenDescriptionName = text::NameText();
  if (!dos_path::FileExists(run_state::ExtractedDescriptionPath)) {
    KeepOutcome(extractor, ranToItsEnd, "", "");
    return false;
  }
  run_state::TakenDescriptionName = dos_path::NameAndExtension(run_state::ExtractedDescriptionPath).view();
  // A copy over a file of its own name would truncate the very
  // description it reads when the extractor left one of that name.
  PathText newName;
  do {
    newName = dos_path::NameOnly(MakeTempName()) + ".DIZ";
  } while (dos_path::FileExists(newName));
  platform::DosError error = platform::kNoError;
  std::string raw;
  bool rawWhole = false;
  switch (CopyDescription(run_state::ExtractedDescriptionPath, newName, error, &raw, &rawWhole)) {
    case CopyResult::Copied:
      KeepOutcome(extractor, ranToItsEnd && rawWhole,
                  dos_path::NameAndExtension(run_state::ExtractedDescriptionPath).view(), raw);
      run_state::ExtractedDescriptionPath = dos_path::JoinPath(fs::WorkDirPath, newName);
      return true;
    case CopyResult::TargetFailed:
      run_state::FatalError("Can NOT rename file",
                            run_state::FailureDetail(dos_path::JoinPath(fs::WorkDirPath, newName), error));
    case CopyResult::SourceRefused:
      run_state::TakenDescriptionName = text::NameText();
      break;  // not a plain file of the work directory: no description
  }
  return false;
}

// The directory part of the area's path (without its mask, with its
// backslash), worked out once while the scan holds.
const PathText& AreaDirectory(std::string_view directory, bool scanHolds) {
  static PathText given;
  static PathText worked;
  static std::uint64_t workedUnder = 0;
  if (!scanHolds || workedUnder != ScanMark || given.view() != directory) {
    given = PathText(directory);
    worked = dos_path::AddTrailingBackslash(dos_path::DirectoryOf(directory));
    workedUnder = scanHolds ? ScanMark : 0;
  }
  return worked;
}

}  // namespace

bool IsCandidate(std::string_view directory, const fs::FileRecord& entry) {
  KeptInHand = {};
  if (entry.attributes == platform::kAttrDirectory) return false;
  if (!entry.name.empty() && entry.name.front() == '.') return false;
  if (fs::WorkDirPath.contains(entry.name)) return false;
  // While nothing has changed since the scan, the paths it worked out
  // for the area and the entry hold.
  const bool scanHolds = ScanMark != 0 && ScanMark == platform::file_system::TrustedChangeMark();
  // Cut to 79 characters, the path would name another file. The entry's
  // own path is measured: the directory without the area's mask.
  if ((AreaDirectory(directory, scanHolds) + entry.name).size() > PathText::kCapacity) return false;
  const PathText full = scanHolds && !entry.path.empty() && entry.directory.view() == directory
                            ? entry.path
                            : dos_path::JoinPath(directory, entry.name);
  if (scanHolds) {
    // Nothing changed since the scan: a look-up would find its record.
    platform::file_system::SearchRecord& found = run_state::FoundFile;
    found.attribute = static_cast<std::uint8_t>(entry.attributes);
    found.dateTime = entry.dateTime;
    found.size = entry.size;
    found.name.assign(entry.name.view());
    found.hostName = entry.hostName;
    found.pending.clear();
    found.next = 0;
  } else if (platform::file_system::FindFirst(full, platform::kAttrAll, run_state::FoundFile) != platform::kNoError) {
    return false;
  }
  run_state::CurrentArchiveType = TypeOfCandidate(full);
  run_state::CurrentArchivePath = full;
  HeadReadFor = KeptInHand.hit ? PathText() : full;
  const PathText* extractor = ExtractorPathFor(run_state::CurrentArchiveType);
  return extractor != nullptr && !extractor->empty();
}

void NoteScanEnded(std::uint64_t mark) {
  ScanMark = mark;
}

bool ExtractDescription(ExtractorRunner runner) {
  run_state::DescriptionInMemory = false;
  const bool kept = KeptInHand.hit && KeptInHand.state.dosPath == run_state::CurrentArchivePath.view();
  bool proven = false;
  const PathText* extractor = SettleArchiveType(kept, proven);
  // Extracted anywhere but the work directory, the files would land among
  // the sysop's own. A kept result needs no extraction, so no change of
  // directory, but gives no description where an extraction could not.
  if (!proven && !WorkDirectoryIsReal()) return false;
  if (kept && !proven) NotePlacesProven(*extractor);
  const CommandTailText commandLine =
      CommandVerbFor(run_state::CurrentArchiveType) + run_state::CurrentArchivePath + kDescriptionPatterns;
  if (kept) return TakeFromStore(commandLine);
  bool ranToItsEnd = false;
  if (!RunInWorkDirectory(runner, *extractor, commandLine, ranToItsEnd)) return false;
  std::vector<platform::sandbox::HandedFile> handed;
  if (platform::sandbox::TakeHandedBack(0, handed)) {
    return TakeHandedDescription(handed, *extractor, ranToItsEnd);
  }
  if (TakeDescriptionFromDisk(*extractor, ranToItsEnd)) return true;
  fs::EmptyWorkDirectory();
  return false;
}

void NoteExtractorFoundAtStart(std::string_view extractor, std::uint64_t markBefore) {
  const std::uint64_t mark = platform::file_system::TrustedChangeMark();
  if (markBefore == 0 || mark == 0) {
    FoundAtStart = {};
    return;
  }
  // What the starts before this one proved holds on only when nothing but
  // this start came between.
  if (FoundAtStart.mark != markBefore) FoundAtStart.extractors.clear();
  FoundAtStart.mark = mark;
  if (std::find(FoundAtStart.extractors.begin(), FoundAtStart.extractors.end(), extractor) ==
      FoundAtStart.extractors.end())
    FoundAtStart.extractors.emplace_back(extractor);
}

platform::DosError ConvertDescriptionFile(std::string_view source, std::string_view target) {
  platform::DosError error = platform::kNoError;
  CopyDescription(source, target, error);
  return error;
}

bool DeleteFile(std::string_view path) {
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFile(path, platform::file_system::AccessMode::ReadWrite, handle) != platform::kNoError)
    return false;
  platform::file_system::CloseFile(handle);
  return platform::file_system::DeleteFile(path) == platform::kNoError;
}

PathText MakeTempName() {
  for (;;) {
    const auto number = static_cast<std::int64_t>(platform::process::Random(kTempNumbers)) + 1;
    PathText name = "xxx" + text::PadLeft(text::IntToText(number, 0, false), 5) + ".$$$";
    if (!dos_path::FileExists(name)) return name;
  }
}

}  // namespace archive
