#include "archive/extractor_location.h"

#include <span>

#include "archive/description_ranking.h"
#include "console/console.h"
#include "dos_path/dos_operations.h"
#include "dos_path/path_helpers.h"
#include "fs/directory_tree.h"
#include "platform/extractors/program_exec.h"
#include "platform/file_system/attributes.h"
#include "platform/startup/environment.h"
#include "run_state/current_file.h"

namespace archive {

using text::PathText;

ArchiverPathTable ArchiverPaths;
ExtractorSourceTable ExtractorSources;

namespace {

constexpr std::uint8_t kNotAProgram = platform::kAttrDirectory | platform::kAttrVolumeLabel;

bool InCurrentDirectory(std::string_view name) {
  return dos_path::PathExists(name) && platform::extractors::IsTrustedProgram(name);
}

bool OnPathElement(std::string_view element, std::string_view name, PathText& found) {
  text::Text attempt(element);
  if (attempt.empty() || (attempt.back() != '\\' && attempt.back() != ':')) attempt.push_back('\\');
  attempt += name;
  if (attempt.size() > PathText::capacity()) return false;
  std::uint8_t attributes = 0;
  if (platform::file_system::GetFileAttributes(attempt, attributes) != platform::kNoError) return false;
  if ((attributes & kNotAProgram) != 0 || !platform::extractors::IsTrustedProgram(attempt)) return false;
  found = dos_path::ExpandPath(attempt);
  return true;
}

bool OnSearchPath(std::string_view name, PathText& found) {
  const std::string path = platform::startup::GetEnvironmentVariable("PATH");
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t end = rest.find(';');
    std::string_view element = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (OnPathElement(element, name, found)) return true;
  }
  return false;
}

// Every directory of the current drive, the first in byte order winning;
// the tree is freed on every way out.
bool OnCurrentDrive(std::string_view name, PathText& found) {
  fs::DirectoryTree tree{};
  fs::TreeReset(tree);
  fs::TreeFirst(tree);
  bool hit = false;
  while (!tree.path.empty()) {
    text::Text attempt = tree.path + name;
    if (attempt.size() <= PathText::capacity() && dos_path::PathExists(attempt) &&
        platform::extractors::IsTrustedProgram(attempt)) {
      found = attempt;
      hit = true;
      break;
    }
    fs::TreeNext(tree);
  }
  fs::TreeReset(tree);
  return hit;
}

void LocateWithFallbacks(PathText& path, FoundBy& foundBy, std::span<const std::string_view> fallbacks) {
  // `path` is both the name to look for and the result. When LHA.EXE is not found it becomes
  // empty, which lets LHARC.EXE be tried; `foundBy` is rewritten by each try and so describes the
  // last one.
  path = LocateProgram(path, foundBy);
  for (std::string_view fallback : fallbacks) {
    if (!path.empty()) return;
    path = LocateProgram(fallback, foundBy);
  }
}

}  // namespace

PathText LocateProgram(std::string_view name) {
  FoundBy ignored = FoundBy::Nothing;
  return LocateProgram(name, ignored);
}

PathText LocateProgram(std::string_view name, FoundBy& foundBy) {
  foundBy = FoundBy::Nothing;
  if (name.empty()) return {};
  if (InCurrentDirectory(name)) {
    foundBy = FoundBy::CurrentDirectory;
    return dos_path::ExpandPath(name);
  }
  PathText found;
  if (OnSearchPath(name, found)) {
    foundBy = FoundBy::SearchPath;
    return found;
  }
  if (OnCurrentDrive(name, found)) {
    foundBy = FoundBy::DriveWalk;
    return found;
  }
  return {};
}

void LocateExtractors() {
  LocateWithFallbacks(ArchiverPaths.zip, ExtractorSources.zip, {});
  LocateWithFallbacks(ArchiverPaths.arj, ExtractorSources.arj, {});
  LocateWithFallbacks(ArchiverPaths.lzh, ExtractorSources.lzh, kLzhFallbacks);
  LocateWithFallbacks(ArchiverPaths.arc, ExtractorSources.arc, kArcFallbacks);
}

// Stays true when the extractor was not found: its path is then empty, but the pointer to it is
// not null.
bool IsExtractable(file_type::ArchiveType type) {
  return ExtractorPathFor(type) != nullptr;
}

const PathText* ExtractorPathFor(file_type::ArchiveType type) {
  switch (type) {
    case file_type::Arc:
      return &ArchiverPaths.arc;
    case file_type::Zip:
    case file_type::SfxZip:
      return &ArchiverPaths.zip;
    case file_type::Lzh:
    case file_type::SfxLzh:
      return &ArchiverPaths.lzh;
    case file_type::Arj:
    case file_type::SfxArj:
      return &ArchiverPaths.arj;
    default:
      return nullptr;
  }
}

// The verb carries its own trailing space because the caller appends the archive's path directly,
// as in "-e " followed by "C:\UP\A.ZIP".
std::string_view CommandVerbFor(file_type::ArchiveType type) {
  if (type == file_type::Zip || type == file_type::SfxZip) return "-e ";
  return IsExtractable(type) ? "e " : "";
}

void RunExtractor(std::string_view program, std::string_view commandLine) {
  console::ConsoleOut("Processing --> " + run_state::CurrentArchivePath + "\r\n");
  if (program.empty()) return;
  ResetDisks();
  HandDownDescriptionRanking();
  platform::extractors::ExecProgram(program, commandLine);
}

bool RunExtractorToItsEnd(std::string_view program, std::string_view commandLine) {
  RunExtractor(program, commandLine);
  return !program.empty() && platform::extractors::LastChildEndedByItself();
}

void ResetDisks() {}

}  // namespace archive
