// What every full path the path helpers give looks like: "X:\" and then
// components, none empty and none "." or "..",
// no lower-case ASCII letter, within 79 characters (a cut at 79 may leave
// a "." or ".." at the end).
#pragma once

#include <iterator>
#include <string_view>

#include "dos_path/path_helpers.h"
#include "fuzz_drive.h"

namespace fuzzing {

inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

inline void CheckCanonicalPath(std::string_view path) {
  FUZZ_CHECK_ABOUT(path.size() >= 3 && path.size() <= 79, path);
  FUZZ_CHECK_ABOUT(path[1] == ':' && path[2] == '\\', path);
  FUZZ_CHECK_ABOUT(path[0] == UpperAscii(path[0]), path);
  std::string_view rest = path.substr(3);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view component = rest.substr(0, end);
    FUZZ_CHECK_ABOUT(!component.empty(), path);
    FUZZ_CHECK_ABOUT((component != "." && component != "..") || path.size() == 79, path);
    for (char c : component) FUZZ_CHECK_ABOUT(!(c >= 'a' && c <= 'z'), path);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  // Nothing to resolve any more, unless the cut at 79 left half a name.
  if (path.size() < 79) FUZZ_CHECK_ABOUT(dos_path::ExpandPath(path) == path, path);
}

// Makes one of a few directories current, as the input picks.
inline void PickCurrentDirectory(std::uint8_t choice) {
  static constexpr std::string_view kDirectories[] = {
      "C:\\",    "C:\\UPLOADS", "C:\\DL\\SUB",
      "D:\\SUB", "D:\\",        "C:\\D1234567\\D2345678\\D3456789\\D4567890\\D5678901\\D6789012\\D7890123\\D8901234"};
  FUZZ_CHECK(dos_path::ChangeDriveAndDirectory(kDirectories[choice % std::size(kDirectories)]));
}

}  // namespace fuzzing
