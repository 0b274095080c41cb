// The listing file: a buffered text output stream on the outputFile
// setting, open from OpenListing to its close. Lines end with CR LF and
// nothing is written at close.
//
// A listing appended to that ends in a line without its line end (as a
// Linux editor leaves it) gets CR LF before the first new text, so the new
// block does not run into that line; a run that writes nothing leaves the
// file as the open left it. Failures are fatal, their stderr copy naming
// the listing's full DOS path and the DOS error.
//
// An overwrite (/o) of a listing that was there builds the new one apart
// and puts it in the old one's place only at a close that finished it
// (platform/file_system/replacement.h: the link, owner, group, mode and
// DOS attributes stay): a run that ends before (a fatal error, a stop
// signal, a kill) leaves the previous listing exactly as it was. An
// append writes in place, as before, and keeps what was written.
//
// Two runs never write one listing at once: before the listing is looked
// at, cut or truncated (/o), the run takes a host lock on it (made empty
// first when it is not there yet, which the run then treats as created)
// and keeps it until the listing is closed. A second run waits for it,
// saying so on the console once, for as long as LUMVEK_LOCK_SECONDS
// allows; when that runs out it ends with "Can NOT create Description
// file" (stderr: "...: in use by another run") before writing anything.
// A run that waited checks, once it holds the lock, that the path still
// names the file it locked (the other run may have renamed a new listing
// over it), and locks the one it names now if not.
//
// A listing that several areas of an areas file share is rebuilt whole
// (its first area has /o): each area is a run of its own, one after the
// other, and each is told its part. The first writes its listing into a
// part file of the areas' private folder instead, from empty; a middle
// one appends to that file; the last makes a new listing, as /o does,
// from the part file and then appends its own, so that the old listing is
// replaced only when all of them have written, and stays as it was if any
// of them ended before. The whole part is the last with nobody before it:
// a plain /o. Each run takes the listing's lock all the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/short_string.h"

namespace run_state {

enum class ListingPart : std::uint8_t { Own, First, Middle, Last, Whole };
// Before OpenListing: this run's part, and the host path of the part file.
void SetListingPart(ListingPart part, std::string partFile);

// Creates, truncates (overwrite) or appends to the listing; on append the
// text from the first Ctrl-Z among the last 128 bytes on is cut away first.
// Ends the run with "Can NOT create Description file" when that fails. A
// new listing that cannot be built beside the old one is built in
// `spareDirectory` (a DOS directory: the work directory).
void OpenListing(std::string_view spareDirectory = {});
// The full DOS path of the listing, as OpenListing found it.
const text::PathText& ListingDosPath();

void WriteListing(std::string_view text);
void WriteListingLine(std::string_view text);

// Flushes and closes; a failed write ends the run with "Can NOT write
// Description file".
void CloseListing();
// Closes without reporting: the exit clean-up's way, when the run is over
// anyway. A replacement is dropped, an appended listing keeps its lines.
void CloseListingQuietly();
// What the listing holds after a run stopped before its end, in the stop
// message's words: "C:\AREA\FILES.BBS left as it was" (not opened yet, or
// a replacement), "... keeps what was written before the stop" (appended
// to or new) or "... was written in full before the stop".
std::string ListingAtStop();

}  // namespace run_state
