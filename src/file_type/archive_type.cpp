// Archive typing by content and by name.
//
// Decisions: the content test opens the file once, asks its size, reads the
// 80 bytes in one read and closes it on every path; a read that brings fewer
// than 80 bytes (the file shrank since the size query) counts as a short
// file (Other). Directories, pipes and devices cannot be opened as files, so
// they are Unreadable by content and nothing ever waits on them. Paths are
// cut to 79 characters before any test, as every path of the program is.
#include "file_type/archive_type.h"

#include <array>
#include <cstddef>

#include "dos_path/path_helpers.h"
#include "platform/file_system/attributes.h"
#include "platform/file_system/directory_search.h"
#include "platform/file_system/files.h"
#include "text/short_string.h"
#include "text/text_format.h"

namespace file_type {

namespace {

constexpr std::size_t kWindowBytes = 80;

// Ten entries of four characters: the entry at index k gives code k.
constexpr std::string_view kExtensionList = ".ARC.PAK.ZIP.LZH.ARJ.ZOO.LBR.COM.EXE.BAT";

// Byte strings found anywhere in the window; any one hit gives the group.
struct SignatureGroup {
  file_type::ArchiveType type;
  std::array<std::string_view, 8> signatures;  // unused places stay empty
};

using namespace std::string_view_literals;

const std::array<SignatureGroup, 6> kSignatureGroups = {{
    {file_type::SfxZip,
     {"\x01\x1F\x00\x01\x00\x06\x00\x89"sv, "\x5A\x98\x00\x1F\x00\x0B"sv, "\x5A\xCB\x00\x1F\x00\x01\x00\x06\x00\x68"sv,
      "\x5A\xF1\x01\x1A\x00\x01"sv, "\x5A\x5E\x01\x1E\x00\x0C\x00"sv, "\x5A\xF4\x01\x1E\x00\x01\x00\x06"sv,
      "\x5A\xF5\x01\x1E\x00\x01\x00\x06"sv, "\x5A\xEF\x01\x19\x00\x00\x00\x06"sv}},
    {file_type::SfxArj, {"\x5A\x0A\x00\x1E"sv, "\x5A\x4A\x01"sv, "RJSX"sv}},
    {file_type::SfxLzh, {"Tavro"sv, "LHarc"sv, "LHA"sv, "\x4D\x5A\x64\x00\x04\x00\x00\x00\x02\x00\x00\x10\xFF\xFF"sv}},
    {file_type::SfxPak, {"\x5A\x1E\x00\x14\x00\x05\x00"sv, "\x5A\xD3\x00\x0E\x00\x06\x00"sv}},
    {file_type::SfxArc, {"\x5A\x04\x00\x11\x00"sv, "\x5A\x42\x00\x10"sv, "\x5A\x52\x01"sv}},
    {file_type::Lbr, {"\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv}},
}};

bool StartsWith(std::string_view window, std::size_t at, std::string_view bytes) {
  return window.substr(at, bytes.size()) == bytes;
}

file_type::ArchiveType TypeOfWindow(std::string_view window, std::string_view path) {
  if (StartsWith(window, 0, "PK")) return file_type::Zip;
  if (path.find(".ZIP") != std::string_view::npos) return file_type::Other;
  if (StartsWith(window, 0, "\x60\xEA")) return file_type::Arj;
  if (StartsWith(window, 3, "lh")) return file_type::Lzh;
  if (StartsWith(window, 0, "ZOO")) return file_type::Zoo;
  if (StartsWith(window, 0, "\x1A\x0B")) return file_type::Pak;
  if (StartsWith(window, 0, "\x1A")) return file_type::Arc;
  for (const SignatureGroup& group : kSignatureGroups) {
    for (std::string_view signature : group.signatures) {
      if (!signature.empty() && window.find(signature) != std::string_view::npos) return group.type;
    }
  }
  return file_type::Other;
}

// The first 80 bytes of an open file, or false for a shorter one (its
// read ends early: no look at its size first).
bool ReadWindow(platform::file_system::FileHandle handle, std::array<char, kWindowBytes>& header) {
  std::uint32_t bytesRead = 0;
  if (platform::file_system::ReadFile(handle, header.data(), kWindowBytes, bytesRead) != platform::kNoError)
    return false;
  return bytesRead == kWindowBytes;
}

file_type::ArchiveType TypeByAttributes(std::string_view path) {
  if (HasAttribute(path, platform::kAttrDirectory)) return file_type::Directory;
  if (HasAttribute(path, platform::kAttrVolumeLabel)) return file_type::VolumeLabel;
  if (HasAttribute(path, platform::kAttrSystem)) return file_type::SystemFile;
  return file_type::Other;
}

}  // namespace

file_type::ArchiveType ArchiveTypeByContent(std::string_view path) {
  text::PathText filePath(path);
  platform::file_system::FileHandle handle = 0;
  if (platform::file_system::OpenFile(filePath, platform::file_system::AccessMode::Read, handle) != platform::kNoError)
    return file_type::Unreadable;
  std::array<char, kWindowBytes> header{};
  bool complete = ReadWindow(handle, header);
  platform::file_system::CloseFile(handle);
  if (!complete) return file_type::Other;
  return TypeOfWindow(std::string_view(header.data(), header.size()), filePath);
}

file_type::ArchiveType ArchiveTypeByName(std::string_view path) {
  text::PathText entryPath(path);
  text::PathText ext = dos_path::ExtensionOnly(text::UpperCase(entryPath));
  if (ext.empty() || ext == "SYS") return TypeByAttributes(entryPath);

  std::string_view text = entryPath.view();
  if (text == "." || text == ".." || text == "\\") return file_type::Directory;
  if (text.find("..") != std::string_view::npos || text.find("\\.") != std::string_view::npos)
    return file_type::Directory;
  if (ext == "BTM") return file_type::Bat;
  std::size_t at = kExtensionList.find(ext.view());
  if (at == std::string_view::npos) return file_type::Other;
  return static_cast<file_type::ArchiveType>((at + 1) / 4);  // 1-based position div 4
}

bool HasAttribute(std::string_view path, std::uint16_t mask) {
  if (path.empty()) return false;
  text::PathText entryPath = dos_path::StripTrailingBackslash(path);
  std::uint8_t attributes = 0;
  if (platform::file_system::GetFileAttributes(entryPath, attributes) == platform::kNoError &&
      (attributes & mask) != 0) {
    return true;
  }
  platform::file_system::SearchRecord record;
  if (platform::file_system::FindFirst(entryPath, static_cast<std::uint8_t>(mask), record) != platform::kNoError)
    return false;
  return (record.attribute & mask) != 0;
}

}  // namespace file_type
