/*
 * Turns a type code into its name by indexing a fixed table; a code past its end gives an empty
 * name.
 */
#include "file_type/archive_type_codes.h"

#include <array>

namespace file_type {

namespace {

// The order must follow the codes; the empty entry at index 15 keeps "Directory" at 16.
constexpr std::array<std::string_view, 21> kTypeNames = {
    "Arc",    "Pak", "Zip",       "Lzh",         "Arj",        "Zoo",    "Lbr",
    "Com",    "Exe", "Bat",       "SfxArc",      "SfxPak",     "SfxZip", "SfxLzh",
    "SfxArj", "",    "Directory", "VolumeLabel", "SystemFile", "Other",  "Unreadable"};

}  // namespace

std::string_view ArchiveTypeName(ArchiveType type) {
  return type < kTypeNames.size() ? kTypeNames[type] : std::string_view();
}

}  // namespace file_type
