// Extractor files: the short text files that stand for PKUNZIP.EXE, ARJ.EXE,
// LHA.EXE and ARC.EXE and say which host tool extracts the archive.
//
// The first line is the mark "#!/bin/false LUMVEK extractor file" (so that a
// file run by itself on the host does nothing). Then lines of a keyword and
// its value; blank lines and lines beginning with "#" are comments, a CR
// before the line end is ignored (a file edited on DOS still reads):
//
//   tool       a host program: a plain name looked up on PATH, or an
//              absolute path; each "tool" line starts one choice, tried in
//              file order (arc, then nomarch)
//   arguments  the tool's arguments, split at blanks; "{archive}" (once)
//              and "{patterns}" (once) stand alone as words
//   patterns   as-is | case-classes | every-case | lower-case (default as-is)
//   archive    as-is | from-lzh-header (default as-is)
//
// A keyword before the first "tool", an unknown keyword or value, a keyword
// given twice for one tool, a tool without "arguments" or a file without a
// tool makes the whole file unusable: no guess is made at what a sysop
// meant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::extractors {

inline constexpr std::string_view kExtractorFileMark = "#!/bin/false LUMVEK extractor file";

// How the description patterns (*.DIZ) are written for a tool.
enum class PatternStyle : std::uint8_t {
  AsIs,         // *.DIZ
  CaseClasses,  // *.[Dd][Ii][Zz]
  EveryCase,    // *.DIZ *.DIz ... *.diz
  LowerCase,    // *.diz
};

// What the tool is given as the archive.
enum class ArchiveForm : std::uint8_t {
  AsIs,
  FromLzhHeader,  // the archive from its first LZH header on (a self-extractor's program part left out)
};

struct ExtractorTool {
  std::string program;  // plain name or absolute path
  std::vector<std::string> arguments;
  PatternStyle patterns = PatternStyle::AsIs;
  ArchiveForm archive = ArchiveForm::AsIs;
};

struct ExtractorFile {
  std::vector<ExtractorTool> tools;
};

// True when the text (a file's first bytes) begins with the mark line.
bool HasExtractorFileMark(std::string_view text);

// Reads a whole extractor file; false with one line saying why.
bool ParseExtractorFile(std::string_view text, ExtractorFile& file, std::string& problem);

// The patterns written in a style, in order. Every-case gives every mix
// of upper and lower case letters, upper case first; a pattern with more
// than eight letters gives only its upper and lower form.
std::vector<std::string> WritePatterns(PatternStyle style, const std::vector<std::string>& patterns);

// The tool's arguments with the archive and the written patterns put in.
std::vector<std::string> FillArguments(const ExtractorTool& tool, const std::string& archive,
                                       const std::vector<std::string>& patterns);

}  // namespace platform::extractors
