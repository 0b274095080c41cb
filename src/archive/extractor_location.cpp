#include "archive/extractor_location.h"

#include <span>

#include "archive/current_file.h"
#include "archive/dos_operations.h"
#include "console/console.h"
#include "fs/directory_tree.h"
#include "fs/path_helpers.h"
#include "platform/attributes.h"
#include "platform/environment.h"
#include "platform/program_exec.h"

namespace archive {

using listing::PathText;

ArchiverPathTable ArchiverPaths;
ArchiverSourceTable ArchiverSources;

namespace {

constexpr std::uint8_t kNotAProgram = platform::kAttrDirectory | platform::kAttrVolumeLabel;

bool InCurrentDirectory(std::string_view name) {
  return PathExists(name) && platform::IsTrustedProgram(name);
}

bool OnPathElement(std::string_view element, std::string_view name, PathText& found) {
  listing::Text attempt(element);
  if (attempt.empty() || (attempt.back() != '\\' && attempt.back() != ':')) attempt.push_back('\\');
  attempt += name;
  if (attempt.size() > PathText::capacity()) return false;
  std::uint8_t attributes = 0;
  if (platform::GetFileAttributes(attempt, attributes) != platform::kNoError) return false;
  if ((attributes & kNotAProgram) != 0 || !platform::IsTrustedProgram(attempt)) return false;
  found = fs::ExpandPath(attempt);
  return true;
}

bool OnSearchPath(std::string_view name, PathText& found) {
  const std::string path = platform::GetEnvironmentVariable("PATH");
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
    listing::Text attempt = tree.path + name;
    if (attempt.size() <= PathText::capacity() && PathExists(attempt) && platform::IsTrustedProgram(attempt)) {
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
    return fs::ExpandPath(name);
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

void LocateArchivers() {
  LocateWithFallbacks(ArchiverPaths.zip, ArchiverSources.zip, {});
  LocateWithFallbacks(ArchiverPaths.arj, ArchiverSources.arj, {});
  LocateWithFallbacks(ArchiverPaths.lzh, ArchiverSources.lzh, kLzhFallbacks);
  LocateWithFallbacks(ArchiverPaths.arc, ArchiverSources.arc, kArcFallbacks);
}

bool IsExtractable(ArchiveType type) {
  return ExtractorPathFor(type) != nullptr;
}

const PathText* ExtractorPathFor(ArchiveType type) {
  switch (type) {
    case Arc:
      return &ArchiverPaths.arc;
    case Zip:
    case SfxZip:
      return &ArchiverPaths.zip;
    case Lzh:
    case SfxLzh:
      return &ArchiverPaths.lzh;
    case Arj:
    case SfxArj:
      return &ArchiverPaths.arj;
    default:
      return nullptr;
  }
}

std::string_view CommandVerbFor(ArchiveType type) {
  if (type == Zip || type == SfxZip) return "-e ";
  return IsExtractable(type) ? "e " : "";
}

void RunExtractor(std::string_view program, std::string_view commandLine) {
  console::ConsoleOut("Processing --> " + CurrentArchivePath + "\r\n");
  if (program.empty()) return;
  ResetDisks();
  platform::ExecProgram(program, commandLine);
}

void ResetDisks() {}

}  // namespace archive
