// The drives the fuzz targets run on: a fresh temporary tree mapped as C:
// (current at its root) and its DL directory as D:, with a few directories
// (one 74 characters deep) and files for paths to meet. Made once per process, removed at exit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzing {

// The table text that maps the tree; the host path of its root.
void SetUpFuzzDrives();
const std::string& FuzzTreeRoot();
std::string FuzzDriveTable();
// Writes a file below the tree's root (relative host path) and returns its
// host path.
std::string WriteFuzzFile(const std::string& relative, std::string_view content);
std::string ReadFuzzFile(const std::string& relative);
bool FuzzFileExists(const std::string& relative);
// The descriptor the next open would get: the same before and after a call
// shows that the call left nothing open.
int LowestFreeDescriptor();

// Fuzz input, taken from the front.
struct FuzzInput {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  bool Flag() { return (Byte() & 1) != 0; }
  std::string_view Rest() const { return {reinterpret_cast<const char*>(data), size}; }
  // Up to `limit` bytes, ending before the first NUL (which is dropped).
  std::string_view Part(std::size_t limit) {
    std::string_view rest = Rest();
    std::size_t end = rest.find('\0');
    std::size_t taken = std::min({end == std::string_view::npos ? rest.size() : end, limit});
    std::string_view part = rest.substr(0, taken);
    std::size_t consumed = std::min(rest.size(), taken + (taken < rest.size() && rest[taken] == '\0' ? 1 : 0));
    data += consumed;
    size -= consumed;
    return part;
  }
};

[[noreturn]] void PropertyFailed(const char* condition, const char* file, int line, std::string_view about = {});

}  // namespace fuzzing

// Stops the process with the input on record when a property fails; a
// plain abort() is what libFuzzer keeps as a crash.
#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) ::fuzzing::PropertyFailed(#condition, __FILE__, __LINE__); \
  } while (0)
// The same, showing the text the property is about.
#define FUZZ_CHECK_ABOUT(condition, about)                                              \
  do {                                                                                  \
    if (!(condition)) ::fuzzing::PropertyFailed(#condition, __FILE__, __LINE__, about); \
  } while (0)
