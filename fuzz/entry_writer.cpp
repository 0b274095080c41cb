// Both entry writers over arbitrary description bytes and settings, into a
// real listing: every entry keeps its columns (a head of 31 characters, or
// longer by a size's extra digits, and two spaces; description lines of 44;
// continuation lines of 30 blanks, the prefix and 44; a one-liner of the
// width; each line ending in CR LF), the lines are the description's lines
// as the reading rules give them, and each written entry is counted once.
//
// The described writer reads the converted copy in the work directory; the
// undescribed one the default description file, which may be a Linux
// editor's (LF line ends).
#include "listing/entry_writer.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fs/work_directory.h"
#include "fuzz_drive.h"
#include "reference_lines.h"
#include "run_state/current_file.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace {

constexpr std::size_t kLineLimit = 255;

using fuzzing::ReferenceLines;

std::string Trimmed(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::string Cut(std::string text, std::size_t limit = kLineLimit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::string Padded(std::string_view text, std::size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

// Only the printable characters below the tilde stay in a one-liner.
std::string Printable(std::string_view text) {
  std::string kept;
  for (char c : text) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code < 126) kept.push_back(c);
  }
  return kept;
}

std::string ReferenceOneLiner(const std::vector<std::string>& lines, std::size_t width, bool trimEachStep) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size() && joined.size() < width; ++i) {
    joined = Cut(joined + " " + Trimmed(Printable(lines[i])));
    if (trimEachStep) joined = Trimmed(joined);
  }
  return Padded(Trimmed(joined), width);
}

std::string ReferenceHead(const platform::file_system::SearchRecord& file) {
  unsigned date = file.dateTime >> 16;
  char dateText[16];
  std::snprintf(dateText, sizeof dateText, "%02u-%02u-%02u", (date >> 5) & 0x0F, date & 0x1F,
                (1980 + (date >> 9)) % 100);
  std::string size = std::to_string(file.size);
  if (size.size() < 8) size.insert(0, 8 - size.size(), ' ');
  return Padded(file.name, 13) + size + "  " + dateText;
}

std::string ReferenceEntry(const std::string& head, const std::vector<std::string>& lines, bool oneLiner,
                           std::size_t width, bool trimEachStep, std::string_view prefix) {
  // A described one-liner keeps its width even without a line; the rest
  // of what has no line is the head alone.
  if (lines.empty() && oneLiner && !trimEachStep) return head + "  " + std::string(width, ' ') + "\r\n";
  if (lines.empty()) return head + "  \r\n";
  if (oneLiner) return head + "  " + ReferenceOneLiner(lines, width, trimEachStep) + "\r\n";
  std::string entry = head + "  " + Padded(lines[0], 44) + "\r\n";
  for (std::size_t i = 1; i < lines.size(); ++i)
    entry += std::string(30, ' ') + std::string(prefix) + Padded(lines[i], 44) + "\r\n";
  return entry;
}

// The entry's columns, whatever its text: every line ends in CR LF and has
// the length its place gives it.
void CheckColumns(std::string_view entry, std::size_t headLength, bool oneLiner, std::size_t width) {
  std::size_t first = entry.find("\r\n");
  FUZZ_CHECK(first != std::string_view::npos);
  bool headAlone = first == headLength + 2;
  FUZZ_CHECK_ABOUT(headAlone || first == headLength + 2 + (oneLiner ? width : 44), entry);
  std::string_view rest = entry.substr(first + 2);
  while (!rest.empty()) {
    FUZZ_CHECK_ABOUT(!oneLiner && !headAlone && rest.size() >= 79, entry);
    FUZZ_CHECK_ABOUT(rest.substr(0, 30) == std::string(30, ' ') && rest.substr(77, 2) == "\r\n", entry);
    rest.remove_prefix(79);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  fuzzing::WriteFuzzFile("$$FM$$/KEEP.TMP", "");
  fs::WorkDirPath = "C:\\$$FM$$";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::uint8_t flags = input.Byte();
  bool described = (flags & 1) != 0;
  bool oneLiner = (flags & 2) != 0;
  bool onlyUndescribed = (flags & 4) != 0;
  bool noDefaultFile = (flags & 8) != 0;
  std::size_t copies = 1 + ((flags >> 4) & 7);
  std::uint8_t width = static_cast<std::uint8_t>(20 + input.Byte() % 221);
  char prefixChar = static_cast<char>(input.Byte());
  std::uint64_t sizeBits = 0;
  for (int i = 0; i < 6; ++i) sizeBits = sizeBits << 8 | input.Byte();
  std::uint32_t dateTime = 0;
  for (int i = 0; i < 4; ++i) dateTime = dateTime << 8 | input.Byte();
  // A DOS name holds no blank or control character.
  std::string name(input.Part(12));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) <= 0x20) c = '_';
  }
  std::string description;
  for (std::size_t i = 0; i < copies; ++i) description += input.Rest();

  run_state::Settings& settings = run_state::RunSettings;
  settings = run_state::Settings{};
  settings.outputFile = "C:\\OUT.BBS";
  settings.overwrite = true;
  settings.oneLiner = oneLiner;
  settings.oneLinerWidth = width;
  settings.onlyUndescribed = onlyUndescribed;
  settings.longPrefix = std::string{' ', prefixChar, ' '};
  run_state::FoundFile.name = name;
  run_state::FoundFile.size = static_cast<std::int64_t>(sizeBits % 10'000'000'000'000ULL);
  run_state::FoundFile.dateTime = dateTime;
  run_state::EntryCount = 0;
  run_state::EntryBytes = 0;

  bool lineFeedEnds = false;
  bool written = true;
  if (described) {
    fuzzing::WriteFuzzFile("$$FM$$/FILE_ID.DIZ", description);
    run_state::ExtractedDescriptionPath = "C:\\$$FM$$\\FILE_ID.DIZ";
    written = !onlyUndescribed;
  } else {
    fuzzing::WriteFuzzFile("DEFAULT.FUZ", description);
    settings.defaultDescriptionFile = noDefaultFile ? "" : "C:\\DEFAULT.FUZ";
    std::string_view beforeEnd = std::string_view(description).substr(0, description.find('\x1a'));
    lineFeedEnds = beforeEnd.find('\r') == std::string_view::npos;
    if (noDefaultFile) description.clear();
  }

  run_state::OpenListing();
  if (described) {
    listing::WriteDescribedEntry();
  } else {
    listing::WriteUndescribedEntry();
  }
  run_state::CloseListing();
  std::string entry = fuzzing::ReadFuzzFile("OUT.BBS");

  if (described) FUZZ_CHECK(!fuzzing::FuzzFileExists("$$FM$$/FILE_ID.DIZ"));
  FUZZ_CHECK(run_state::EntryCount == (written ? 1 : 0));
  FUZZ_CHECK(run_state::EntryBytes == (written ? run_state::FoundFile.size : 0));
  if (!written) {
    FUZZ_CHECK(entry.empty());
    return 0;
  }
  std::string head = ReferenceHead(run_state::FoundFile);
  FUZZ_CHECK_ABOUT(listing::FormatEntryHead() == head, listing::FormatEntryHead());
  FUZZ_CHECK(head.size() == 31 || run_state::FoundFile.size >= 100'000'000);
  CheckColumns(entry, head.size(), oneLiner, width);
  std::vector<std::string> lines = ReferenceLines(description, lineFeedEnds);
  FUZZ_CHECK_ABOUT(entry == ReferenceEntry(head, lines, oneLiner, width, !described, settings.longPrefix), entry);
  return 0;
}
