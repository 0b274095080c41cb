// A description file read line by line as text, through one buffer, the way
// the listing reads every description:
// - a line ends at CR, and an LF right after the CR belongs to the line end;
//   an LF anywhere else is an ordinary character of the line;
// - a line keeps its first 255 characters, the rest up to its end is skipped;
// - the file ends at its physical end or at its first Ctrl-Z (a Ctrl-Z in
//   the middle of a line ends that line and the file).
//
// The default description file is the sysop's own, often written by a
// Linux editor: one that holds no CR at all before its end is read with LF
// as the line end, so its lines stay lines. Any file with a CR, and every
// extracted description (converted to CR LF already), keeps the rules
// above exactly. An extracted description opens only as a regular file,
// never through a link. A read that fails counts as the physical end.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_system/files.h"
#include "text/short_string.h"

namespace listing {

struct DescriptionFile {
  platform::file_system::FileHandle handle = 0;
  bool open = false;
  bool lineFeedEndsLine = false;
  bool physicalEnd = false;
  std::uint32_t position = 0;
  std::uint32_t filled = 0;
  std::array<char, 4096> buffer{};
  // A description held in memory is read through the same buffer.
  bool inMemory = false;
  std::string_view memory;
};

// Both give false, with nothing open, when the open fails.
bool OpenExtractedDescription(std::string_view dosPath, DescriptionFile& file);
bool OpenDefaultDescription(std::string_view dosPath, DescriptionFile& file);
// The converted bytes of an extracted description held in memory; they
// must outlive the reading.
void OpenDescriptionText(std::string_view bytes, DescriptionFile& file);
// Tested before each line: the physical end, or a Ctrl-Z next.
bool AtDescriptionEnd(DescriptionFile& file);
text::Text ReadDescriptionLine(DescriptionFile& file);
void CloseDescription(DescriptionFile& file);

}  // namespace listing
