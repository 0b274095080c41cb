// Choices this module takes:
// - A size of nine or more digits is written whole: the head grows by the
//   extra digits and the date moves right, rather than a cut size that
//   would show a wrong number.
// - A description file without any line (empty, or a Ctrl-Z first) gives
//   the head alone, as for an archive without a description, in both modes:
//   a counted archive never goes missing from the listing.
// - Line ends of the default description file: see description_reader.h.
#include "listing/entry_writer.h"

#include <cstdint>

#include "dos_path/dos_operations.h"
#include "fs/work_directory.h"
#include "listing/description_reader.h"
#include "run_state/current_file.h"
#include "run_state/fatal_error.h"
#include "run_state/listing_file.h"
#include "run_state/settings.h"
#include "text/text_format.h"

namespace listing {

namespace {

constexpr std::uint8_t kNameColumns = 13;
constexpr std::uint8_t kSizeColumns = 8;
constexpr std::uint8_t kDescriptionColumns = 44;
constexpr std::uint8_t kContinuationIndent = 30;
constexpr std::string_view kGap = "  ";
constexpr std::string_view kCannotOpen = "Can NOT open DIZ File";

// Control characters, the tilde and everything above 126 leave a one-liner.
constexpr text::CharSet MakeOneLinerStripSet() {
  text::CharSet set;
  set.AddRange(0, 31);
  set.Add(126);
  set.AddRange(127, 255);
  return set;
}
constexpr text::CharSet OneLinerStripSet = MakeOneLinerStripSet();

// The one text input file both writers read through.
DescriptionFile Description;

// How a one-liner takes in the next line.
enum class Join {
  // J + " " + Trim(L): the joining space counts, an empty line adds a space.
  KeepingJoinSpace,
  // Trim(J + " " + Trim(L)): an empty line adds nothing.
  Trimmed,
};

text::Text SizeText(std::int64_t size) {
  text::Text digits = text::RealToText(static_cast<double>(size), kSizeColumns, 0, false);
  if (digits.size() >= kSizeColumns) return digits;
  return text::PadLeft(digits, kSizeColumns);
}

void CountEntry() {
  run_state::EntryCount = run_state::EntryCount + 1;
  run_state::EntryBytes += run_state::FoundFile.size;
}

void WriteHeadAlone() {
  run_state::WriteListing(FormatEntryHead());
  run_state::WriteListingLine(kGap);
}

void WriteLines() {
  bool first = true;
  while (!AtDescriptionEnd(Description)) {
    text::Text line = ReadDescriptionLine(Description);
    if (first) {
      run_state::WriteListing(FormatEntryHead());
      run_state::WriteListing(kGap);
    } else {
      run_state::WriteListing(text::Spaces(kContinuationIndent));
      run_state::WriteListing(run_state::RunSettings.longPrefix);
    }
    run_state::WriteListingLine(text::PadRight(line, kDescriptionColumns));
    first = false;
  }
  if (first) WriteHeadAlone();
}

void WriteOneLiner(Join join) {
  const std::uint8_t width = run_state::RunSettings.oneLinerWidth;
  text::Text joined;
  bool anyLine = false;
  while (!AtDescriptionEnd(Description) && joined.size() < width) {
    text::Text line = ReadDescriptionLine(Description);
    anyLine = true;
    if (!line.empty()) text::RemoveChars(line, OneLinerStripSet);
    if (join == Join::KeepingJoinSpace) {
      joined = joined + " " + text::Trim(line);
    } else {
      joined = text::Trim(joined + " " + text::Trim(line));
    }
  }
  // An extracted description without a line still gives a one-liner of
  // full width (readers rely on 33 + W); an empty default file gives the
  // head alone, as a failed default does.
  if (!anyLine && join == Join::Trimmed) {
    WriteHeadAlone();
    return;
  }
  run_state::WriteListing(FormatEntryHead());
  run_state::WriteListing(kGap);
  run_state::WriteListingLine(text::PadRight(text::Trim(joined), width));
}

void WriteDescription(Join join) {
  if (run_state::RunSettings.oneLiner) {
    WriteOneLiner(join);
  } else {
    WriteLines();
  }
}

}  // namespace

text::Text FormatEntryHead() {
  const platform::file_system::SearchRecord& file = run_state::FoundFile;
  const unsigned date = file.dateTime >> 16;
  const unsigned year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  text::Text head = text::PadRight(file.name, kNameColumns);
  head += SizeText(file.size);
  head += kGap;
  head += text::IntToText(month, 2, true);
  head += "-";
  head += text::RealToText(day, 2, 0, true);
  head += "-";
  head += text::IntToText(year % 100, 2, true);
  return head;
}

void WriteDescribedEntry() {
  if (!run_state::RunSettings.onlyUndescribed) {
    if (run_state::DescriptionInMemory) {
      OpenDescriptionText(run_state::ExtractedDescriptionText, Description);
    } else if (!OpenExtractedDescription(run_state::ExtractedDescriptionPath, Description)) {
      run_state::FatalError(kCannotOpen);
    }
    CountEntry();
    WriteDescription(Join::KeepingJoinSpace);
    CloseDescription(Description);
  }
  // A kept description left nothing in the work directory.
  if (!run_state::DescriptionInMemory) fs::EmptyWorkDirectory();
}

void WriteUndescribedEntry() {
  CountEntry();
  const text::PathText& defaultFile = run_state::RunSettings.defaultDescriptionFile;
  if (!dos_path::FileExists(defaultFile)) {
    WriteHeadAlone();
    return;
  }
  if (!OpenDefaultDescription(defaultFile, Description)) run_state::FatalError(kCannotOpen);
  WriteDescription(Join::Trimmed);
  CloseDescription(Description);
}

}  // namespace listing
