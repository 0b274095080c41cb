#include "support/archive_fixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "support/test_tree.h"

namespace testing_support {

namespace {

void PutLe16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(std::string& out, std::uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

void SetLe32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t GetLe16(const std::string& in, std::size_t at) {
  return static_cast<unsigned char>(in[at]) | (static_cast<unsigned char>(in[at + 1]) << 8);
}

std::uint32_t GetLe32(const std::string& in, std::size_t at) {
  return GetLe16(in, at) | (GetLe16(in, at + 2) << 16);
}

std::uint32_t DosTime(const DosStamp& stamp) {
  return (stamp.hour << 11) | (stamp.minute << 5) | (stamp.second / 2);
}

std::uint32_t DosDate(const DosStamp& stamp) {
  return ((stamp.year - 1980) << 9) | (stamp.month << 5) | stamp.day;
}

// CRC-16 of LZH archives (polynomial 8005, reflected, start 0).
std::uint32_t Crc16(const std::string& bytes) {
  std::uint32_t crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// CRC-32 of ARJ headers (the common one, polynomial EDB88320).
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

std::string FindOnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string directories = path && *path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string candidate = directories.substr(start, end - start) + "/" + tool;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// arj writes the time of the run into its main header, a byte derived from
// it into every header, and each member's access and creation times: pinned here so the archive depends on its
// members alone. Each header's CRC is made anew. False for bytes that are
// not an ARJ archive as arj writes it.
bool PinArjHeaders(std::string& archive, const DosStamp& stamp) {
  const std::uint32_t pinned = DosTime(stamp) | (DosDate(stamp) << 16);
  std::size_t at = 0;
  bool mainHeader = true;
  while (true) {
    if (at + 4 > archive.size() || GetLe16(archive, at) != 0xEA60) return false;
    std::size_t size = GetLe16(archive, at + 2);
    if (size == 0) return true;
    std::size_t basic = at + 4;
    if (size < 16 || basic + size + 4 + 2 > archive.size()) return false;
    archive[basic + 7] = 0;
    std::size_t firstSize = static_cast<unsigned char>(archive[basic]);
    if (firstSize > size) return false;
    if (mainHeader) {
      SetLe32(archive, basic + 8, pinned);
      SetLe32(archive, basic + 12, pinned);
    } else {
      // The member's access and creation times, when arj stored them.
      if (firstSize >= 38) SetLe32(archive, basic + 34, pinned);
      if (firstSize >= 42) SetLe32(archive, basic + 38, pinned);
    }
    SetLe32(archive, basic + size, Crc32(archive.substr(basic, size)));
    at = basic + size + 4;
    // Extended headers: a size, the bytes and their CRC, until a size of 0.
    for (std::size_t extended = GetLe16(archive, at); extended != 0; extended = GetLe16(archive, at)) {
      at += 2 + extended + 4;
      if (at + 2 > archive.size()) return false;
    }
    at += 2;
    if (!mainHeader) at += GetLe32(archive, basic + 12);
    mainHeader = false;
  }
}

struct ToolCall {
  const char* tool;
  const char* extension;
  std::vector<std::string> options;
};

ToolCall CallFor(ToolArchiveKind kind) {
  switch (kind) {
    case ToolArchiveKind::Zip:
      // -X: no Unix extra fields; -D: no folder entries.
      return {"zip", ".ZIP", {"-q", "-X", "-D"}};
    case ToolArchiveKind::Arj:
      // -+: ARJ_SW is not read; -y: no question is asked.
      return {"arj", ".ARJ", {"a", "-+", "-y"}};
    case ToolArchiveKind::Arc:
      return {"arc", ".ARC", {"a"}};
  }
  return {"", "", {}};
}

}  // namespace

std::optional<DosStamp> ParseDosStamp(const std::string& text) {
  DosStamp stamp;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &stamp.year, &stamp.month, &stamp.day, &stamp.hour,
                  &stamp.minute, &stamp.second, &tail) != 6) {
    return std::nullopt;
  }
  if (stamp.year < 1980 || stamp.year > 2107 || stamp.month < 1 || stamp.month > 12 || stamp.day < 1 ||
      stamp.day > 31 || stamp.hour > 23 || stamp.minute > 59 || stamp.second > 59 || stamp.hour < 0 ||
      stamp.minute < 0 || stamp.second < 0) {
    return std::nullopt;
  }
  return stamp;
}

std::string MakeLzhArchive(const std::vector<ArchiveMember>& members, const DosStamp& stamp) {
  std::string archive;
  for (const auto& member : members) {
    std::string name = member.name.substr(0, 255);
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    std::string header = "-lh0-";
    PutLe32(header, static_cast<std::uint32_t>(member.bytes.size()));
    PutLe32(header, static_cast<std::uint32_t>(member.bytes.size()));
    PutLe16(header, DosTime(stamp));
    PutLe16(header, DosDate(stamp));
    header.push_back(0x20);  // attribute: archive
    header.push_back(0x00);  // header level 0
    header.push_back(static_cast<char>(name.size()));
    header += name;
    PutLe16(header, Crc16(member.bytes));
    unsigned checksum = 0;
    for (unsigned char byte : header) checksum += byte;
    archive.push_back(static_cast<char>(header.size()));
    archive.push_back(static_cast<char>(checksum & 0xFF));
    archive += header;
    archive += member.bytes;
  }
  archive.push_back('\0');
  return archive;
}

ToolArchiveResult MakeToolArchive(ToolArchiveKind kind, const std::vector<ArchiveMember>& members,
                                  const DosStamp& stamp, const std::string& archiveName) {
  ToolArchiveResult result;
  ToolCall call = CallFor(kind);
  std::string tool = FindOnPath(call.tool);
  if (tool.empty()) {
    result.error = std::string(call.tool) + " is not installed";
    return result;
  }
  TempTree scratch;
  std::string name = archiveName.empty() ? std::string("ARCHIVE") + call.extension : archiveName;
  std::string output = scratch.MakeDirectory("out") + "/" + name;
  std::vector<std::string> arguments = call.options;
  arguments.push_back(output);
  for (const auto& member : members) {
    std::string path = scratch.Write("in/" + member.name, member.bytes);
    if (!SetHostFileTime(path, stamp)) {
      result.error = "cannot date " + member.name;
      return result;
    }
    arguments.push_back(member.name);
  }
  // Empty values remove the tools' own option variables.
  ProcessResult run = RunProcess(
      tool, arguments, scratch.Path("in"),
      {{"TZ", "UTC"}, {"TMPDIR", scratch.MakeDirectory("tmp")}, {"ZIPOPT", ""}, {"ZIP", ""}, {"ARJ_SW", ""}});
  if (run.exitCode != 0) {
    result.error = std::string(call.tool) + " exited with " + std::to_string(run.exitCode) + ": " + run.out + run.err;
    return result;
  }
  result.bytes = ReadHostFile(output);
  if (result.bytes.empty()) {
    result.error = std::string(call.tool) + " wrote no archive";
    return result;
  }
  if (kind == ToolArchiveKind::Arj && !PinArjHeaders(result.bytes, stamp)) {
    result.error = "arj wrote headers of an unknown form";
    return result;
  }
  result.ok = true;
  return result;
}

std::string WrapSelfExtractor(SelfExtractorKind kind, const std::string& archive) {
  // The program header's words: bytes in the last page, pages, relocations,
  // header paragraphs, minimum and maximum memory, SS, SP, checksum, IP, CS,
  // relocation table offset, overlay. Each kind's first words are those of
  // the stub its archiver ships, which is what identifies it.
  std::array<std::uint32_t, 13> words{};
  std::string text;  // a copyright mark some stubs carry after the header words
  switch (kind) {
    case SelfExtractorKind::Zip:
      words = {0x0098, 0x001F, 0x000B, 0x0020, 0x0000, 0xFFFF, 0x0000, 0x0800, 0, 0x0000, 0x0000, 0x001C, 0};
      break;
    case SelfExtractorKind::Arj:
      words = {0x000A, 0x001E, 0x0000, 0x0020, 0x0100, 0xFFFF, 0x0000, 0x0400, 0, 0x0000, 0x0000, 0x0040, 0};
      text = "RJSX";
      break;
    case SelfExtractorKind::Lzh:
      words = {0x0064, 0x0004, 0x0000, 0x0002, 0x1000, 0xFFFF, 0x0000, 0x0100, 0, 0x0100, 0xFFF0, 0x001C, 0};
      break;
  }
  std::string program = "MZ";
  for (std::uint32_t word : words) PutLe16(program, word);
  program += text;
  program.resize(words[3] * 16, '\0');
  // The stub: print nothing, end with code 1 (MOV AX,4C01h; INT 21h).
  program += std::string("\xB8\x01\x4C\xCD\x21", 5);
  program.resize(program.size() + 11, '\0');
  return program + archive;
}

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

bool SetHostFileTime(const std::string& path, const DosStamp& stamp) {
  std::tm fields{};
  fields.tm_year = stamp.year - 1900;
  fields.tm_mon = stamp.month - 1;
  fields.tm_mday = stamp.day;
  fields.tm_hour = stamp.hour;
  fields.tm_min = stamp.minute;
  fields.tm_sec = stamp.second;
  struct timespec times[2];
  times[0].tv_sec = timegm(&fields);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace testing_support
