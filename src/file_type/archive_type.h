// What a file is: by its first 80 bytes (which extractor runs, if any), or
// by its name and attributes (the type kept in each file-list record).
// Both are pure queries; nothing is left open whatever happens.
#pragma once

#include <cstdint>
#include <string_view>

#include "file_type/archive_type_codes.h"

namespace file_type {

// By the first 80 bytes of the file at a full DOS path.
file_type::ArchiveType ArchiveTypeByContent(std::string_view path);
// By the extension of the path, or its attributes when it has none (or SYS).
file_type::ArchiveType ArchiveTypeByName(std::string_view path);
// The entry's attributes share a bit with `mask` (a find-first with the
// mask as search attributes when the attribute query fails).
bool HasAttribute(std::string_view path, std::uint16_t mask);

}  // namespace file_type
