// Small DOS tests on entries, shared by the whole program.
#pragma once

#include <string_view>

namespace dos_path {

// A find-first with all search attributes finds the path (directories and
// volume labels included).
bool PathExists(std::string_view path);
// The path names an existing entry that is neither a directory nor a volume
// label; the path is asked as it stands, not expanded.
bool FileExists(std::string_view path);

}  // namespace dos_path
