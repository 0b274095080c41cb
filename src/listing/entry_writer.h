// The entries of the listing: a 31-column head (name, size, date) and the
// description, line by line or joined into a one-liner of fixed width, and
// the totals the trailer prints.
//
// An extracted description without a line (empty, or starting with
// Ctrl-Z) gives the head alone in normal mode, and in one-liner mode the
// head, two spaces and W blanks, so that every described one-liner is
// 33 + W wide. An empty default description file gives the head alone in
// both modes.
#pragma once

#include "text/short_string.h"

namespace listing {

// Name in 13 columns, size right-aligned in 8, two spaces, MM-DD-YY.
text::Text FormatEntryHead();
// The described archive's entry (nothing under /e); always empties the
// work directory.
void WriteDescribedEntry();
// The entry from the /d: file, or the head alone.
void WriteUndescribedEntry();

}  // namespace listing
