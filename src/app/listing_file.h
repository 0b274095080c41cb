// The listing file: a buffered text output stream on the outputFile
// setting, open from OpenListing to its close. Lines end with CR LF and
// nothing is written at close.
#pragma once

#include <string_view>

namespace app {

// Creates, truncates (overwrite) or appends to the listing; on append the
// text from the first Ctrl-Z among the last 128 bytes on is cut away first.
// Ends the run with "Can NOT create Description file" when that fails.
void OpenListing();

void WriteListing(std::string_view text);
void WriteListingLine(std::string_view text);

// Flushes and closes; a failed write ends the run with "Can NOT write
// Description file".
void CloseListing();
// Closes without reporting: the exit clean-up's way, when the run is over
// anyway.
void CloseListingQuietly();

}  // namespace app
