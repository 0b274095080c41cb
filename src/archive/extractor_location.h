// The extractors: where each one is (found once at start, by name, with
// fallback names), which archive kinds go to which, and running one.
//
// Decisions: a program that is not trusted (no execute bit, or writable by
// group or others: an upload named PKUNZIP.EXE) is passed over by the
// search as if it were not there, so the bundled one on PATH wins over it;
// a directory carrying the name is no program and is passed over too. The
// drive walk passes over a directory whose path and the name would not fit
// in 79 characters, since a cut path names another file. The disk buffers
// need no flush on the host: what the program wrote is what a child reads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "file_type/archive_type.h"
#include "text/short_string.h"

namespace archive {

// The four extractors' paths in their declared order, each empty when
// not found. Named for the DOS archivers a sysop installs under these
// names; everywhere else the code says "extractor".
struct ArchiverPathTable {
  text::PathText lzh{"LHA.EXE"};
  text::PathText arj{"ARJ.EXE"};
  text::PathText arc{"ARC.EXE"};
  text::PathText zip{"PKUNZIP.EXE"};
};
extern ArchiverPathTable ArchiverPaths;

// Where LocateProgram found a program.
enum class FoundBy : std::uint8_t { Nothing, CurrentDirectory, SearchPath, DriveWalk };
// The same for each of the four paths, as LocateExtractors left them.
struct ExtractorSourceTable {
  FoundBy lzh = FoundBy::Nothing;
  FoundBy arj = FoundBy::Nothing;
  FoundBy arc = FoundBy::Nothing;
  FoundBy zip = FoundBy::Nothing;
};
extern ExtractorSourceTable ExtractorSources;

inline constexpr std::array<std::string_view, 1> kLzhFallbacks{"LHARC.EXE"};
inline constexpr std::array<std::string_view, 5> kArcFallbacks{"ARCE.EXE", "ARC.COM", "PKXARC.EXE", "PKXARC.COM",
                                                               "PAK.EXE"};
inline constexpr std::string_view kDescriptionPatterns = " *.DIZ *.SDI *.DES";

// An extractor's command tail: the verb, the archive's path and the
// patterns, at most 3 + 79 + 18 characters, so a DOS tail of 126 holds it
// whole. What an extractor file adds for its host tool is no part of it.
using CommandTailText = text::ShortString<126>;
inline constexpr std::size_t kLongestVerb = 3;  // "-e "
static_assert(kLongestVerb + text::PathText::kCapacity + kDescriptionPatterns.size() <= 126);

// The full path of the program (upper case), or empty when not found.
text::PathText LocateProgram(std::string_view name);
text::PathText LocateProgram(std::string_view name, FoundBy& foundBy);
// The start-up order: ZIP, ARJ, LZH, ARC, each fallback tried only while
// its path is still empty.
void LocateExtractors();

// Arc, Zip, Lzh, Arj and their self-extractors (but SfxArc).
bool IsExtractable(file_type::ArchiveType type);
// The path an extractable type runs with, and its command verb ("e " or
// "-e "); nullptr and "" for any other type.
const text::PathText* ExtractorPathFor(file_type::ArchiveType type);
std::string_view CommandVerbFor(file_type::ArchiveType type);

// "Processing --> " and the archive's path on the console, then the
// program, unless its path is empty. Its result is not looked at. Called
// with an empty program for an archive whose extractor is missing, so that
// the console still shows the archive in hand.
void RunExtractor(std::string_view program, std::string_view commandLine);
// RunExtractor; true when the program ran and ended by itself.
bool RunExtractorToItsEnd(std::string_view program, std::string_view commandLine);
// Kept at the place a DOS run resets its disks before each extractor; the
// host's files need no reset, so it does nothing.
void ResetDisks();

}  // namespace archive
