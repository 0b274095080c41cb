// A small LZH writer for the tests: level-0 headers, members stored
// without compression (-lh0-), ended by a 00 byte. Enough for lhasa to
// list and extract, and for member names no archiver would write (paths
// with "..", absolute paths). A symbolic link is written as LHa for UNIX
// stores one, and as lhasa makes a link from it: a level-1 header of OS
// 'U', method -lhd-, the name "NAME|TARGET" and a Unix mode of a link.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct LzhMember {
  std::string name;  // stored as it is ("SUB\\READ.DES", "..\\OUT.DIZ")
  std::string data;
  std::string linkTarget = {};  // not empty: a link to it, without data
};

inline std::uint16_t LzhCrc16(const std::string& data) {
  std::uint16_t crc = 0;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

inline void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string LzhLinkMember(const std::string& name, const std::string& target) {
  // One extended header: the Unix mode (type 50h), then a next size of 0.
  std::string extended = "\x50";
  AppendLittleEndian(extended, 0120777, 2);
  AppendLittleEndian(extended, 0, 2);
  const std::string stored = name + "|" + target;
  std::string header = "-lhd-";
  AppendLittleEndian(header, static_cast<std::uint32_t>(extended.size()), 4);  // extended headers, no data
  AppendLittleEndian(header, 0, 4);                                            // original size
  AppendLittleEndian(header, 0x0000, 2);
  AppendLittleEndian(header, 0x5A21, 2);
  header += static_cast<char>(0x20);
  header += static_cast<char>(1);  // level 1
  header += static_cast<char>(stored.size());
  header += stored;
  AppendLittleEndian(header, LzhCrc16(""), 2);
  header += 'U';
  AppendLittleEndian(header, static_cast<std::uint32_t>(extended.size()), 2);  // the first extended header's size
  unsigned sum = 0;
  for (unsigned char byte : header) sum += byte;
  std::string member;
  member += static_cast<char>(header.size());
  member += static_cast<char>(sum & 0xFF);
  return member + header + extended;
}

// The bytes of a level-0 LZH archive holding the members.
inline std::string LzhArchive(const std::vector<LzhMember>& members) {
  std::string archive;
  for (const LzhMember& member : members) {
    if (!member.linkTarget.empty()) {
      archive += LzhLinkMember(member.name, member.linkTarget);
      continue;
    }
    std::string header = "-lh0-";
    AppendLittleEndian(header, static_cast<std::uint32_t>(member.data.size()), 4);  // stored size
    AppendLittleEndian(header, static_cast<std::uint32_t>(member.data.size()), 4);  // original size
    AppendLittleEndian(header, 0x0000, 2);                                          // DOS time
    AppendLittleEndian(header, 0x5A21, 2);                                          // DOS date: 1-1-2025
    header += static_cast<char>(0x20);                                              // attribute: archive
    header += static_cast<char>(0);                                                 // level 0
    header += static_cast<char>(member.name.size());
    header += member.name;
    AppendLittleEndian(header, LzhCrc16(member.data), 2);
    unsigned sum = 0;
    for (unsigned char byte : header) sum += byte;
    archive += static_cast<char>(header.size());
    archive += static_cast<char>(sum & 0xFF);
    archive += header;
    archive += member.data;
  }
  archive += '\0';
  return archive;
}

}  // namespace testing_support
