// The one-byte code of what a file is, kept in every file-list record and
// in the file in hand.
#pragma once

#include <cstdint>
#include <string_view>

namespace file_type {

using ArchiveType = std::uint8_t;

// The codes; a self-extracting program is its archive kind + 10.
inline constexpr ArchiveType Arc = 0;
inline constexpr ArchiveType Pak = 1;
inline constexpr ArchiveType Zip = 2;
inline constexpr ArchiveType Lzh = 3;
inline constexpr ArchiveType Arj = 4;
inline constexpr ArchiveType Zoo = 5;
inline constexpr ArchiveType Lbr = 6;
inline constexpr ArchiveType Com = 7;
inline constexpr ArchiveType Exe = 8;
inline constexpr ArchiveType Bat = 9;
inline constexpr ArchiveType SfxArc = 10;
inline constexpr ArchiveType SfxPak = 11;
inline constexpr ArchiveType SfxZip = 12;
inline constexpr ArchiveType SfxLzh = 13;
inline constexpr ArchiveType SfxArj = 14;
inline constexpr ArchiveType Directory = 16;
inline constexpr ArchiveType VolumeLabel = 17;
inline constexpr ArchiveType SystemFile = 18;
inline constexpr ArchiveType Other = 19;
inline constexpr ArchiveType Unreadable = 20;

// "Zip", "SfxLzh", ...; "" for 15 and codes above 20.
std::string_view ArchiveTypeName(ArchiveType type);

}  // namespace file_type
