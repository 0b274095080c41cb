#include "report/run_report.h"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/extractor_location.h"
#include "archive/stored_extraction.h"
#include "console/console.h"
#include "dos_path/path_helpers.h"
#include "file_type/archive_type.h"
#include "listing/description_reader.h"
#include "platform/child_start/child_process.h"
#include "platform/extractors/child_record.h"
#include "platform/file_system/alias_names.h"
#include "platform/file_system/files.h"
#include "platform/process/stop_signals.h"
#include "platform/program.h"
#include "platform/startup/host_files.h"
#include "platform/terminal/terminal_cp437.h"
#include "report/description_checks.h"
#include "run_state/current_file.h"
#include "run_state/fatal_error.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"
#include "text/text_format.h"
#include "web/description_canvas.h"

namespace report {

namespace {

using Json = nlohmann::ordered_json;

struct FileFacts {
  std::string dosName;
  std::string hostName;  // as the scan found it
  std::string hostPath;  // for the report
  std::int64_t size = 0;
  platform::PackedDateTime dateTime = 0;
  std::string typeByName;
  bool reached = false;
  bool candidate = false;
  std::string typeByContent;
  std::string extractor;
  platform::extractors::ChildRecord child;
  bool described = false;
  std::string descriptionFile;
  DescriptionFacts description;
  std::string entry = "none";
  bool cacheHit = false;
  bool alias = false;            // its host name has no DOS name: dosName was made for it
  std::string descriptionBytes;  // for the web index
  bool isListing = false;        // the listing itself, no file of the area
};

bool Armed = false;      // a report file is written at the end
bool Recording = false;  // the records are kept: for the report or the web index
bool KeepDescriptions = false;
bool Ended = false;
std::string ReportPath;
std::vector<FileFacts> Files;
std::unordered_map<const fs::FileRecord*, std::size_t> IndexOf;
FileFacts* InHand = nullptr;
int DefaultDescriptionLines = -1;  // not read yet

std::string Utf8(std::string_view cp437) {
  std::string text;
  for (char c : cp437) text += platform::terminal::Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return text;
}

// The description copy checked piece by piece as it is read.
DescriptionFacts CheckDosFile(std::string_view dosPath) {
  DescriptionCheck check;
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFileWithoutLinks(dosPath, handle) != platform::kNoError) return FinishCheck(check);
  char buffer[4096];
  std::uint32_t got = 0;
  while (!check.ended && platform::file_system::ReadFile(handle, buffer, sizeof(buffer), got) == platform::kNoError &&
         got > 0) {
    CheckPiece(check, std::string_view(buffer, got));
  }
  platform::file_system::CloseFile(handle);
  return FinishCheck(check);
}

// The description's bytes as the web index draws them, up to what it reads.
std::string DescriptionBytes() {
  if (run_state::DescriptionInMemory) return run_state::ExtractedDescriptionText.substr(0, web::kMostDescriptionBytes);
  std::string bytes;
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFileWithoutLinks(run_state::ExtractedDescriptionPath.view(), handle) !=
      platform::kNoError)
    return bytes;
  char buffer[4096];
  std::uint32_t got = 0;
  while (bytes.size() < web::kMostDescriptionBytes &&
         platform::file_system::ReadFile(handle, buffer, sizeof(buffer), got) == platform::kNoError && got > 0) {
    bytes.append(buffer, got);
  }
  platform::file_system::CloseFile(handle);
  return bytes.substr(0, web::kMostDescriptionBytes);
}

int DefaultLines() {
  if (DefaultDescriptionLines >= 0) return DefaultDescriptionLines;
  DefaultDescriptionLines = 0;
  listing::DescriptionFile file;
  const auto& path = run_state::RunSettings.defaultDescriptionFile;
  if (path.empty() || !listing::OpenDefaultDescription(path, file)) return 0;
  while (!listing::AtDescriptionEnd(file)) {
    listing::ReadDescriptionLine(file);
    ++DefaultDescriptionLines;
  }
  listing::CloseDescription(file);
  return DefaultDescriptionLines;
}

// The entry the writers give the file in hand, by the switches.
std::string EntryFor(const FileFacts& facts) {
  if (facts.described) {
    if (run_state::RunSettings.onlyUndescribed) return "none";
    return facts.description.lines > 0 ? "yes" : "head only";
  }
  if (!run_state::RunSettings.includeUndescribed) return "none";
  return DefaultLines() > 0 ? "yes" : "head only";
}

// An exit status read as its tool defines it. arc exits with its count of
// errors, each pattern that matched nothing among them, and with 1 when it
// gives up on the archive (a bad header): with the three patterns at least
// that every extractor file gives, 1 is that failure, and a count above
// the patterns that can have matched nothing (one fewer when a
// description came out) is a member that failed its check. nomarch knows
// only 0 and 1. For the others 1 is a warning (arj gives it when no member
// matched) and 11 unzip's "no member matched".
bool StatusIsFailure(std::string_view tool, unsigned status, std::size_t patterns, bool described) {
  if (status == 0) return false;
  const std::string_view name = tool.substr(tool.rfind('/') + 1);
  if (name == "arc") return status == 1 || status + (described ? 1 : 0) > patterns;
  if (name == "nomarch") return true;
  return status > 1 && status != 11;
}

bool ExtractorFailed(const platform::extractors::ChildRecord& child, bool described) {
  if (!child.present) return false;
  if (!child.started) return true;
  if ((child.result >> 8) != 0) return true;
  return StatusIsFailure(child.tool, child.result & 0xFF, child.patterns, described);
}

bool EndedBySignal(const platform::extractors::ChildRecord& child, int signal) {
  return child.present && child.started && child.result == (0x0200 | signal);
}

bool TimedOut(const platform::extractors::ChildRecord& child) {
  return EndedBySignal(child, 9) && child.seconds >= platform::child_start::CurrentChildLimits().seconds;
}

// Past the file cap (ended by SIGXFSZ, or a file left at the cap by a tool
// that takes the refused write as a full disk), or ended for filling the
// work directory.
bool CutAtSizeCap(const platform::extractors::ChildRecord& child) {
  return child.reachedCap || EndedBySignal(child, 25) || (EndedBySignal(child, 9) && !TimedOut(child));
}

Json NullOr(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

Json FileJson(const FileFacts& facts) {
  Json record;
  record["dosName"] = Utf8(facts.dosName);
  record["hostName"] = NullOr(facts.hostPath.substr(facts.hostPath.rfind('/') + 1));
  record["hostPath"] = NullOr(facts.hostPath);
  record["alias"] = facts.alias;
  record["size"] = facts.size;
  record["date"] = text::IsoDateTime(facts.dateTime);
  record["typeByName"] = facts.typeByName;
  record["typeByContent"] = NullOr(facts.typeByContent);
  record["reached"] = facts.reached;
  record["candidate"] = facts.candidate;
  const platform::extractors::ChildRecord& child = facts.child;
  record["extractor"] = NullOr(Utf8(facts.extractor));
  record["tool"] = child.present ? NullOr(child.tool) : Json(nullptr);
  Json exitStatus = nullptr;
  Json signal = nullptr;
  Json startError = nullptr;
  if (child.present && !child.started) startError = child.result;
  if (child.present && child.started && (child.result >> 8) == 0) exitStatus = child.result & 0xFF;
  if (child.present && child.started && (child.result >> 8) == 2) signal = child.result & 0xFF;
  record["exitStatus"] = exitStatus;
  record["signal"] = signal;
  record["startError"] = startError;
  record["timedOut"] = TimedOut(child);
  record["seconds"] = child.present && child.started ? Json(child.seconds) : Json(nullptr);
  record["cacheHit"] = facts.cacheHit;
  record["sandbox"] = child.present && child.started ? Json(platform::extractors::ConfinementInUse()) : Json(nullptr);
  record["descriptionFile"] = NullOr(Utf8(facts.descriptionFile));
  record["lines"] = facts.description.lines;
  record["longestLine"] = facts.description.longestLine;
  record["entry"] = facts.entry;
  const bool described = facts.described;
  record["checks"] = {
      {"noDescription", facts.candidate && !described},
      {"emptyDescription", described && facts.description.textLines == 0},
      {"moreThan10Lines", described && facts.description.textLines > kMostConventionLines},
      {"lineLongerThan45", described && facts.description.longestText > kLongestConventionLine},
      {"emptyFirstLine", described && facts.description.emptyFirstLine},
      {"controlCharacters", described && facts.description.controlCharacters},
      {"cutAtSizeCap", CutAtSizeCap(child)},
      {"extractorFailed", ExtractorFailed(child, described)},
  };
  return record;
}

void WriteAtExit() {
  if (!Armed) return;
  Armed = false;
  const std::string text = RunReportText();
  std::string problem;
  if (!platform::startup::ReplaceHostFile(ReportPath, text, problem)) {
    console::ReportWarning("the report cannot be written: " + problem);
  }
}

}  // namespace

void StartRunReport(const std::string& hostPath) {
  ReportPath = platform::startup::AbsoluteHostPath(hostPath);
  if (!Armed) std::atexit(WriteAtExit);
  Armed = true;
  Recording = true;
  platform::extractors::SetChildRecording(true);
}

void StartSiteRecords() {
  Recording = true;
  KeepDescriptions = true;
}

std::vector<web::SiteFile> RecordedSiteFiles() {
  std::vector<web::SiteFile> files;
  files.reserve(Files.size());
  for (FileFacts& facts : Files) {
    if (facts.isListing) continue;
    web::SiteFile file;
    file.dosName = facts.dosName;
    file.hostName = facts.hostName;
    file.size = facts.size;
    file.dateTime = facts.dateTime;
    file.described = facts.described;
    // Handed over: the report holds no description's bytes.
    file.description = std::move(facts.descriptionBytes);
    files.push_back(std::move(file));
  }
  return files;
}

bool RunReportArmed() {
  return Armed;
}

void RecordScannedFiles(const fs::FileList& files) {
  if (!Recording) return;
  // The listing's place and each directory's are looked up once for the
  // scan; a file's host name is the one the scan found.
  const std::string listing = platform::startup::HostPathOfDosPath(run_state::ListingDosPath().view());
  const std::size_t slash = listing.rfind('/');
  const std::string listingFolder = slash == std::string::npos ? "" : listing.substr(0, slash);
  const std::string listingName = slash == std::string::npos ? "" : listing.substr(slash + 1);
  std::string directory;
  std::string hostDirectory;
  bool directoryKnown = false;
  for (const fs::FileRecord* record = files.head; record != nullptr; record = record->next) {
    // Directories ("." and ".." among them) are no files of the area.
    if ((record->attributes & platform::kAttrDirectory) != 0) continue;
    FileFacts facts;
    facts.dosName = record->name.str();
    facts.hostName = record->hostName;
    if (!directoryKnown || record->directory.view() != directory) {
      directory = record->directory.str();
      hostDirectory = platform::startup::HostPathOfDosPath(directory);
      directoryKnown = true;
    }
    facts.isListing =
        !listing.empty() && !facts.hostName.empty() && facts.hostName == listingName && hostDirectory == listingFolder;
    // Whole: cut to the 79 characters of a DOS path, it may name another file.
    const std::string path = dos_path::AddTrailingBackslash(record->directory).str() + record->name.str();
    facts.size = record->size;
    facts.dateTime = record->dateTime;
    if (Armed) {
      facts.hostPath = platform::startup::HostPathOfDosPath(path);
      facts.typeByName = std::string(file_type::ArchiveTypeName(file_type::ArchiveTypeByName(path)));
      std::string hostName;
      facts.alias = platform::file_system::IsAliasOfHostName(path, hostName);
    }
    IndexOf[record] = Files.size();
    Files.push_back(std::move(facts));
  }
}

void NoteCandidate(const fs::FileRecord& record, bool candidate) {
  InHand = nullptr;
  if (!Recording) return;
  const auto found = IndexOf.find(&record);
  if (found == IndexOf.end()) return;
  FileFacts& facts = Files[found->second];
  facts.reached = true;
  facts.candidate = candidate;
  if (run_state::IsTypedEntry(record.directory, record.name)) {
    facts.typeByContent = std::string(file_type::ArchiveTypeName(run_state::CurrentArchiveType));
  }
  if (!candidate) return;
  if (const auto* extractor = archive::ExtractorPathFor(run_state::CurrentArchiveType)) {
    facts.extractor = extractor->str();
  }
  InHand = &facts;
  platform::extractors::ForgetLastChild();
}

void NoteDescription(bool described) {
  if (!Recording || InHand == nullptr) return;
  FileFacts& facts = *InHand;
  facts.child = platform::extractors::LastChild();
  facts.cacheHit = archive::KeptInHand.hit;
  facts.described = described;
  if (described) {
    facts.descriptionFile = run_state::TakenDescriptionName.str();
    // A description from the result store is in memory, not in the work
    // directory. Its checks are the report's alone.
    if (Armed) {
      facts.description = run_state::DescriptionInMemory ? CheckDescription(run_state::ExtractedDescriptionText)
                                                         : CheckDosFile(run_state::ExtractedDescriptionPath);
    }
    if (KeepDescriptions) facts.descriptionBytes = DescriptionBytes();
  }
  if (Armed) facts.entry = EntryFor(facts);
  InHand = nullptr;
}

void NoteRunEnd() {
  Ended = true;
}

std::string RunReportText() {
  Json area;
  area["name"] = nullptr;
  area["commandLine"] = Utf8(run_state::CommandTail.view());
  area["directory"] = Utf8(run_state::RunSettings.filePath.view());
  area["listing"] = Utf8(run_state::ListingDosPath().view());
  area["exitCode"] = Ended ? 0 : platform::kFatalExitCode;
  Json fatal = nullptr;
  const std::string& fatalMessage = run_state::FirstFatalMessage();
  if (!fatalMessage.empty()) fatal = Utf8(fatalMessage);
  if (!Ended && fatalMessage.empty() && platform::process::InterruptRequested()) fatal = "interrupted";
  area["fatalError"] = fatal;
  Json files = Json::array();
  for (const FileFacts& facts : Files) files.push_back(FileJson(facts));
  area["entries"] = run_state::EntryCount;
  area["undescribed"] = run_state::UndescribedCount;
  // As the closing line counts them: the listing itself is no file of the
  // area, and an archive without its extractor is not listed either.
  area["notListed"] = run_state::LeftOut.notListed + run_state::LeftOut.noExtractor;
  area["seconds"] = nullptr;
  area["files"] = std::move(files);
  Json report;
  report["program"] = std::string(run_state::kProgramName) + " " + std::string(run_state::kProgramVersion);
  report["areas"] = Json::array({std::move(area)});
  return report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace report
