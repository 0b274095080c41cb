// ArchiveTypeByContent over any byte string and file length, written to a
// file on the fuzz drive under a few names: the type is the one the
// 80-byte window and the ".ZIP" name rule give, a file shorter than 80
// bytes is Other, only codes content can give come out, and no handle is
// left open. ArchiveTypeByName of the same path gives a code of the table.
#include "file_type/archive_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_drive.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kNames[] = {"ARCHIVE.BIN", "X.ZIP", "UPLOAD.ZIP", "PROGRAM.EXE", "NOEXT", "A.LZH"};

struct Group {
  file_type::ArchiveType type;
  std::initializer_list<std::string_view> signatures;
};

// The window's type, step by step.
file_type::ArchiveType ExpectedType(std::string_view w, std::string_view path) {
  if (w.substr(0, 2) == "PK") return file_type::Zip;
  if (path.find(".ZIP") != std::string_view::npos) return file_type::Other;
  if (w.substr(0, 2) == "\x60\xEA"sv) return file_type::Arj;
  if (w.substr(3, 2) == "lh") return file_type::Lzh;
  if (w.substr(0, 3) == "ZOO") return file_type::Zoo;
  if (w.substr(0, 2) == "\x1A\x0B"sv) return file_type::Pak;
  if (w[0] == '\x1A') return file_type::Arc;
  static const Group kGroups[] = {
      {file_type::SfxZip,
       {"\x01\x1F\x00\x01\x00\x06\x00\x89"sv, "\x5A\x98\x00\x1F\x00\x0B"sv,
        "\x5A\xCB\x00\x1F\x00\x01\x00\x06\x00\x68"sv, "\x5A\xF1\x01\x1A\x00\x01"sv, "\x5A\x5E\x01\x1E\x00\x0C\x00"sv,
        "\x5A\xF4\x01\x1E\x00\x01\x00\x06"sv, "\x5A\xF5\x01\x1E\x00\x01\x00\x06"sv,
        "\x5A\xEF\x01\x19\x00\x00\x00\x06"sv}},
      {file_type::SfxArj, {"\x5A\x0A\x00\x1E"sv, "\x5A\x4A\x01"sv, "RJSX"sv}},
      {file_type::SfxLzh,
       {"Tavro"sv, "LHarc"sv, "LHA"sv, "\x4D\x5A\x64\x00\x04\x00\x00\x00\x02\x00\x00\x10\xFF\xFF"sv}},
      {file_type::SfxPak, {"\x5A\x1E\x00\x14\x00\x05\x00"sv, "\x5A\xD3\x00\x0E\x00\x06\x00"sv}},
      {file_type::SfxArc, {"\x5A\x04\x00\x11\x00"sv, "\x5A\x42\x00\x10"sv, "\x5A\x52\x01"sv}},
      {file_type::Lbr, {"\x00\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x00\x00"sv}},
  };
  for (const Group& group : kGroups) {
    for (std::string_view signature : group.signatures) {
      if (w.find(signature) != std::string_view::npos) return group.type;
    }
  }
  return file_type::Other;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint8_t choice = input.Byte();
  std::string_view name = kNames[choice % std::size(kNames)];
  std::string content(input.Rest());
  std::string host = fuzzing::WriteFuzzFile("AREA/" + std::string(name), content);
  // Now and then far longer than its bytes (a hole), past 32 bits.
  std::uintmax_t length = content.size();
  if ((choice >> 4) == 1) length = 80;
  if ((choice >> 4) == 2) length = 79;
  if ((choice >> 4) == 3) length = (std::uintmax_t{1} << 32) + 17;
  if (length != content.size()) std::filesystem::resize_file(host, length);
  content.resize(std::min<std::uintmax_t>(length, 80));

  std::string path = "C:\\AREA\\" + std::string(name);
  int before = fuzzing::LowestFreeDescriptor();
  file_type::ArchiveType type = file_type::ArchiveTypeByContent(path);
  FUZZ_CHECK(fuzzing::LowestFreeDescriptor() == before);
  file_type::ArchiveType expected =
      length < 80 ? file_type::Other : ExpectedType(std::string_view(content).substr(0, 80), path);
  FUZZ_CHECK_ABOUT(type == expected, file_type::ArchiveTypeName(type));

  file_type::ArchiveType byName = file_type::ArchiveTypeByName(path);
  FUZZ_CHECK(byName <= file_type::Unreadable && byName != 15 && byName != file_type::Unreadable);
  FUZZ_CHECK(fuzzing::LowestFreeDescriptor() == before);
  std::filesystem::remove(host);
  return 0;
}
