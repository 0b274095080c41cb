// The description line reader over arbitrary bytes, as an extracted copy
// and as a default description file: the lines are the file's lines by the
// reading rules (CR ends a line and takes an LF after it, the first Ctrl-Z
// ends the file, a line keeps 255 characters, and a default file without a
// CR reads LF as the line end), across buffer loads, and nothing stays open.
#include "listing/description_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_drive.h"
#include "reference_lines.h"

namespace {

using fuzzing::ReferenceLines;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint8_t flags = input.Byte();
  bool asDefault = (flags & 1) != 0;
  // Repeated, so that lines and marks fall across the 4096-byte loads.
  std::size_t copies = 1 + ((flags >> 1) & 15);
  std::string bytes;
  for (std::size_t i = 0; i < copies; ++i) bytes += input.Rest();
  fuzzing::WriteFuzzFile("DESC.TXT", bytes);

  int before = fuzzing::LowestFreeDescriptor();
  static listing::DescriptionFile file;
  bool opened = asDefault ? listing::OpenDefaultDescription("C:\\DESC.TXT", file)
                          : listing::OpenExtractedDescription("C:\\DESC.TXT", file);
  FUZZ_CHECK(opened);
  std::vector<std::string> lines;
  while (!listing::AtDescriptionEnd(file) && lines.size() <= bytes.size()) {
    lines.push_back(listing::ReadDescriptionLine(file).str());
  }
  listing::CloseDescription(file);
  FUZZ_CHECK(fuzzing::LowestFreeDescriptor() == before);

  std::string_view beforeEnd = std::string_view(bytes).substr(0, bytes.find('\x1a'));
  bool lineFeedEnds = asDefault && beforeEnd.find('\r') == std::string_view::npos;
  FUZZ_CHECK(lines == ReferenceLines(bytes, lineFeedEnds));
  return 0;
}
