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

#include "app/fatal_error.h"
#include "app/listing_file.h"
#include "app/settings.h"
#include "archive/current_file.h"
#include "archive/dos_operations.h"
#include "fs/work_directory.h"
#include "listing/description_reader.h"
#include "listing/text_format.h"

namespace listing {

namespace {

constexpr std::uint8_t kNameColumns = 13;
constexpr std::uint8_t kSizeColumns = 8;
constexpr std::uint8_t kDescriptionColumns = 44;
constexpr std::uint8_t kContinuationIndent = 30;
constexpr std::string_view kGap = "  ";
constexpr std::string_view kCannotOpen = "Can NOT open DIZ File";

// Control characters, the tilde and everything above 126 leave a one-liner.
constexpr CharSet MakeOneLinerStripSet() {
  CharSet set;
  set.AddRange(0, 31);
  set.Add(126);
  set.AddRange(127, 255);
  return set;
}
constexpr CharSet OneLinerStripSet = MakeOneLinerStripSet();

// The one text input file both writers read through.
DescriptionFile Description;

// How a one-liner takes in the next line.
enum class Join {
  // J + " " + Trim(L): the joining space counts, an empty line adds a space.
  KeepingJoinSpace,
  // Trim(J + " " + Trim(L)): an empty line adds nothing.
  Trimmed,
};

Text SizeText(std::int64_t size) {
  Text digits = RealToText(static_cast<double>(size), kSizeColumns, 0, false);
  if (digits.size() >= kSizeColumns) return digits;
  return PadLeft(digits, kSizeColumns);
}

void CountEntry() {
  app::EntryCount = static_cast<std::int16_t>(app::EntryCount + 1);
  app::EntryBytes += archive::FoundFile.size;
}

void WriteHeadAlone() {
  app::WriteListing(FormatEntryHead());
  app::WriteListingLine(kGap);
}

void WriteLines() {
  bool first = true;
  while (!AtDescriptionEnd(Description)) {
    Text line = ReadDescriptionLine(Description);
    if (first) {
      app::WriteListing(FormatEntryHead());
      app::WriteListing(kGap);
    } else {
      app::WriteListing(Spaces(kContinuationIndent));
      app::WriteListing(app::RunSettings.longPrefix);
    }
    app::WriteListingLine(PadRight(line, kDescriptionColumns));
    first = false;
  }
  if (first) WriteHeadAlone();
}

void WriteOneLiner(Join join) {
  const std::uint8_t width = app::RunSettings.oneLinerWidth;
  Text joined;
  bool anyLine = false;
  while (!AtDescriptionEnd(Description) && joined.size() < width) {
    Text line = ReadDescriptionLine(Description);
    anyLine = true;
    if (!line.empty()) RemoveChars(line, OneLinerStripSet);
    if (join == Join::KeepingJoinSpace) {
      joined = joined + " " + Trim(line);
    } else {
      joined = Trim(joined + " " + Trim(line));
    }
  }
  // An extracted description without a line still gives a one-liner of
  // full width (readers rely on 33 + W); an empty default file gives the
  // head alone, as a failed default does.
  if (!anyLine && join == Join::Trimmed) {
    WriteHeadAlone();
    return;
  }
  app::WriteListing(FormatEntryHead());
  app::WriteListing(kGap);
  app::WriteListingLine(PadRight(Trim(joined), width));
}

void WriteDescription(Join join) {
  if (app::RunSettings.oneLiner) {
    WriteOneLiner(join);
  } else {
    WriteLines();
  }
}

}  // namespace

Text FormatEntryHead() {
  const platform::SearchRecord& file = archive::FoundFile;
  const unsigned date = file.dateTime >> 16;
  const unsigned year = 1980 + (date >> 9);
  const unsigned month = (date >> 5) & 0x0F;
  const unsigned day = date & 0x1F;
  Text head = PadRight(file.name, kNameColumns);
  head += SizeText(file.size);
  head += kGap;
  head += IntToText(month, 2, true);
  head += "-";
  head += RealToText(day, 2, 0, true);
  head += "-";
  head += IntToText(year % 100, 2, true);
  return head;
}

void WriteDescribedEntry() {
  if (!app::RunSettings.onlyUndescribed) {
    if (!OpenExtractedDescription(archive::ExtractedDescriptionPath, Description)) app::FatalError(kCannotOpen);
    CountEntry();
    WriteDescription(Join::KeepingJoinSpace);
    CloseDescription(Description);
  }
  fs::EmptyWorkDirectory();
}

void WriteUndescribedEntry() {
  CountEntry();
  const PathText& defaultFile = app::RunSettings.defaultDescriptionFile;
  if (!archive::FileExists(defaultFile)) {
    WriteHeadAlone();
    return;
  }
  if (!OpenDefaultDescription(defaultFile, Description)) app::FatalError(kCannotOpen);
  WriteDescription(Join::Trimmed);
  CloseDescription(Description);
}

}  // namespace listing
