// ExpandPath over arbitrary texts, from a few current directories: the
// result is a full path in canonical form, on the drive the text names (or
// the current one), keeps a trailing backslash, and a relative text means
// the same as the current directory with the text after it.
#include <string>
#include <string_view>

#include "dos_path/path_helpers.h"
#include "fuzz_drive.h"
#include "path_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  fuzzing::PickCurrentDirectory(input.Byte());
  std::string given(input.Part(120));
  std::string_view cut = std::string_view(given).substr(0, 79);

  text::PathText expanded = dos_path::ExpandPath(given);
  fuzzing::CheckCanonicalPath(expanded);
  bool namesDrive = cut.size() >= 2 && cut[1] == ':';
  FUZZ_CHECK(expanded[0] == (namesDrive ? fuzzing::UpperAscii(cut[0]) : dos_path::CurrentDriveLetter()));
  if (!cut.empty() && cut.back() == '\\' && expanded.size() < 79) FUZZ_CHECK(expanded.back() == '\\');

  if (!namesDrive && !cut.empty() && cut.front() != '\\') {
    text::PathText current = dos_path::ExpandPath(".");
    std::string joined = std::string(current.view()) + (current.back() == '\\' ? "" : "\\") + std::string(cut);
    if (joined.size() <= 79) FUZZ_CHECK(dos_path::ExpandPath(joined) == expanded);
  }
  return 0;
}
