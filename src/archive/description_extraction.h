// Which entries are archives to extract, running the extractor into the
// work directory, and the converted copy of the description it left.
//
// Decisions: when the work directory cannot be made current, or is no real
// directory (before the extractor runs or after it), nothing is extracted,
// searched or emptied anywhere else: the archive is one without a
// description. An extracted description is untrusted: it is read only as
// a regular file inside the work directory, opened without following a
// link, and one that is not such a file (a link, a FIFO, a directory that
// the search found) counts as no description, never as a fatal error. A
// stop asked for while the extractor ran ends the run before the archive
// is listed, so no entry claims an extraction that was cut short. The
// converted copy's name is drawn again while a file of that name is there,
// so the copy never truncates the description it reads.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/extractor_location.h"
#include "fs/file_list.h"
#include "platform/dos_types.h"
#include "text/short_string.h"

namespace archive {

// Skips exact directories, dot names and names inside the work directory's
// path; fills FoundFile, CurrentArchiveType and CurrentArchivePath. True for
// an archive whose extractor was found.
bool IsCandidate(std::string_view directory, const fs::FileRecord& entry);
// The scan of the list's records just ended under this trusted change mark
// (platform::file_system::TrustedChangeMark): while the mark stays the
// same, the file in hand is the scan's record itself, not looked up again.
void NoteScanEnded(std::uint64_t mark);
// How the extractor's run is had: RunExtractor itself, or the parallel
// run's taking over of the one it started ahead for the same command.
// True when the extractor ran to its own end, so that what it left is a
// fact of the archive (see stored_extraction.h).
using ExtractorRunner = bool (*)(std::string_view program, std::string_view commandLine);

// Right after IsCandidate gave true: runs the extractor and leaves the
// converted description at ExtractedDescriptionPath (true), or empties the
// work directory (false).
bool ExtractDescription(ExtractorRunner runner = RunExtractorToItsEnd);
// A child started ahead with the extractor found in place under the trust
// mark `markBefore`, in the sandbox, which no child's start can change:
// the extraction of its entry needs no look at the extractor again while
// nothing else has changed.
void NoteExtractorFoundAtStart(std::string_view extractor, std::uint64_t markBefore);
// LF becomes CR LF, CR is dropped, every other byte is copied as it is;
// the source is deleted afterwards. 0, or the DOS error of the failed open.
platform::DosError ConvertDescriptionFile(std::string_view source, std::string_view target);
// Opens the file for reading and writing, then deletes it.
bool DeleteFile(std::string_view path);
// "xxx   42.$$$": a name free in the current directory.
text::PathText MakeTempName();

}  // namespace archive
