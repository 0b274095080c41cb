// Archives for the tests and the sample area, made from a list of members.
//
// LZH archives are written here (level-0 headers, method -lh0-, stored), since
// Debian has no LZH archiver. ZIP, ARJ and ARC archives are made by the real
// zip, arj and arc in a scratch directory, with every member dated by the
// stamp given (in UTC, the tools run with TZ=UTC), so that the same members
// give the same bytes on every run. For the same reason the times arj adds of
// its own (the time of the run in its main header, a byte derived from it in
// every header, the members' access and creation times) are set to the stamp
// and 0, and the header CRCs made anew.
//
// A DOS self-extracting program is an "MZ" program header whose first words
// are those of its kind's stub (a signature found in the first 80 bytes),
// padded to the header size it declares, a short stub, then the archive as it
// stands: unzip and arj find the archive inside such a program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ArchiveMember {
  std::string name;  // as stored, "/" between folders (arc keeps the last part only)
  std::string bytes;
};

// A member date; UTC, within what a DOS date can hold.
struct DosStamp {
  int year = 1994;
  int month = 3;
  int day = 1;
  int hour = 12;
  int minute = 0;
  int second = 0;
};

// "YYYY-MM-DD HH:MM:SS"; nothing when the text is not such a date.
std::optional<DosStamp> ParseDosStamp(const std::string& text);

std::string MakeLzhArchive(const std::vector<ArchiveMember>& members, const DosStamp& stamp = {});

enum class ToolArchiveKind { Zip, Arj, Arc };

struct ToolArchiveResult {
  bool ok = false;
  std::string bytes;  // the archive, when ok
  std::string error;  // what went wrong, otherwise
};

// Runs the real tool on the members written to a scratch directory.
// `archiveName` is the name the archive is made under (arj keeps it in its
// main header); empty gives ARCHIVE.ZIP, ARCHIVE.ARJ or ARCHIVE.ARC.
ToolArchiveResult MakeToolArchive(ToolArchiveKind kind, const std::vector<ArchiveMember>& members,
                                  const DosStamp& stamp = {}, const std::string& archiveName = "");

enum class SelfExtractorKind { Zip, Arj, Lzh };

// A DOS self-extracting program around `archive`.
std::string WrapSelfExtractor(SelfExtractorKind kind, const std::string& archive);

// Writes bytes to a host file (replacing it); false when it cannot.
bool WriteHostFile(const std::string& path, const std::string& bytes);

// Sets a host file's modification (and access) time to the stamp, in UTC.
bool SetHostFileTime(const std::string& path, const DosStamp& stamp);

}  // namespace testing_support
