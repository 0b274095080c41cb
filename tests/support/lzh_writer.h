// A small LZH writer for the tests: level-0 headers, members stored
// without compression (-lh0-), ended by a 00 byte. Enough for lhasa to
// list and extract, and for member names no archiver would write (paths
// with "..", absolute paths).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct LzhMember {
  std::string name;  // stored as it is ("SUB\\READ.DES", "..\\OUT.DIZ")
  std::string data;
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

// The bytes of a level-0 LZH archive holding the members.
inline std::string LzhArchive(const std::vector<LzhMember>& members) {
  std::string archive;
  for (const LzhMember& member : members) {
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
