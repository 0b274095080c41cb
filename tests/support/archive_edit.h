// Hand-made archives and edits of real ones, for names and kinds no
// archiver would write: a stored ZIP with any member names and Unix modes
// (a link member holds its target as data), a member renamed in place, and
// ARJ header CRCs made anew after such a rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

inline std::uint32_t EditCrc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline void EditPut16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void EditPut32(std::string& out, std::uint32_t value) {
  EditPut16(out, value & 0xFFFF);
  EditPut16(out, value >> 16);
}

struct ZipMember {
  std::string name;
  std::string data;
  std::uint32_t mode = 0100644;
};

// A stored (uncompressed) ZIP made on Unix, members in the order given.
inline std::string StoredZip(const std::vector<ZipMember>& members) {
  std::string out;
  std::string central;
  for (const ZipMember& member : members) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = EditCrc32(member.data);
    const auto size = static_cast<std::uint32_t>(member.data.size());
    const auto nameSize = static_cast<std::uint32_t>(member.name.size());
    EditPut32(out, 0x04034B50);
    EditPut16(out, 10), EditPut16(out, 0), EditPut16(out, 0), EditPut16(out, 0), EditPut16(out, 0x21);
    EditPut32(out, crc), EditPut32(out, size), EditPut32(out, size);
    EditPut16(out, nameSize), EditPut16(out, 0);
    out += member.name + member.data;
    EditPut32(central, 0x02014B50);
    EditPut16(central, 0x0314), EditPut16(central, 10), EditPut16(central, 0), EditPut16(central, 0);
    EditPut16(central, 0), EditPut16(central, 0x21), EditPut32(central, crc), EditPut32(central, size);
    EditPut32(central, size), EditPut16(central, nameSize);
    EditPut16(central, 0), EditPut16(central, 0), EditPut16(central, 0), EditPut16(central, 0);
    EditPut32(central, member.mode << 16), EditPut32(central, offset);
    central += member.name;
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  const auto count = static_cast<std::uint32_t>(members.size());
  out += central;
  EditPut32(out, 0x06054B50);
  EditPut16(out, 0), EditPut16(out, 0), EditPut16(out, count), EditPut16(out, count);
  EditPut32(out, static_cast<std::uint32_t>(central.size())), EditPut32(out, centralAt), EditPut16(out, 0);
  return out;
}

// Every copy of a placeholder name replaced by a name of the same length.
inline std::string RenameMember(std::string bytes, const std::string& from, const std::string& to) {
  if (from.size() != to.size()) return {};
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// Sets the CRC of every ARJ header (60 EA, size, header, CRC-32) again
// after a name in it was changed.
inline std::string MendArjHeaders(std::string bytes) {
  for (std::size_t at = bytes.find("\x60\xEA"); at != std::string::npos && at + 4 <= bytes.size();
       at = bytes.find("\x60\xEA", at + 1)) {
    const std::size_t size = static_cast<unsigned char>(bytes[at + 2]) | static_cast<unsigned char>(bytes[at + 3]) << 8;
    if (size == 0 || at + 8 + size > bytes.size()) continue;
    const std::uint32_t crc = EditCrc32(bytes.substr(at + 4, size));
    for (int i = 0; i < 4; ++i) bytes[at + 4 + size + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  }
  return bytes;
}

// A ZIP of `names.size()` copies of the first member of a ZIP, packed as
// it is, each under a name of the list (a bomb of many members costs one
// packed member's bytes each). Empty when the first member cannot be read.
inline std::string ZipOfCopies(const std::string& zip, const std::vector<std::string>& names) {
  const auto get16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1])
                                                                                << 8);
  };
  const auto get32 = [&](std::size_t at) { return get16(at) | get16(at + 2) << 16; };
  if (zip.size() < 30 || get32(0) != 0x04034B50 || (get16(6) & 0x08) != 0) return {};
  const std::uint32_t method = get16(8), crc = get32(14), packed = get32(18), size = get32(22);
  const std::size_t dataAt = 30 + get16(26) + get16(28);
  if (dataAt + packed > zip.size()) return {};
  const std::string data = zip.substr(dataAt, packed);
  std::string out;
  std::string central;
  for (const std::string& name : names) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto nameSize = static_cast<std::uint32_t>(name.size());
    EditPut32(out, 0x04034B50);
    EditPut16(out, 20), EditPut16(out, 0), EditPut16(out, method), EditPut16(out, 0), EditPut16(out, 0x21);
    EditPut32(out, crc), EditPut32(out, packed), EditPut32(out, size);
    EditPut16(out, nameSize), EditPut16(out, 0);
    out += name + data;
    EditPut32(central, 0x02014B50);
    EditPut16(central, 0x0314), EditPut16(central, 20), EditPut16(central, 0), EditPut16(central, method);
    EditPut16(central, 0), EditPut16(central, 0x21), EditPut32(central, crc), EditPut32(central, packed);
    EditPut32(central, size), EditPut16(central, nameSize);
    EditPut16(central, 0), EditPut16(central, 0), EditPut16(central, 0), EditPut16(central, 0);
    EditPut32(central, 0100644u << 16), EditPut32(central, offset);
    central += name;
  }
  const auto centralAt = static_cast<std::uint32_t>(out.size());
  const auto count = static_cast<std::uint32_t>(names.size());
  out += central;
  EditPut32(out, 0x06054B50);
  EditPut16(out, 0), EditPut16(out, 0), EditPut16(out, count), EditPut16(out, count);
  EditPut32(out, static_cast<std::uint32_t>(central.size())), EditPut32(out, centralAt), EditPut16(out, 0);
  return out;
}

}  // namespace testing_support
