// The per-file loop, with up to `jobs` extractors running ahead of it
// (one by default: the next archive's extractor runs while the program
// reads, checks and writes the entry of the last one).
//
// The loop itself goes call for call in list order: the candidate test,
// the extraction with its fatal checks, the "Processing --> " line, the
// description search and conversion, the entry. What runs ahead is only
// the extractors: for the next candidates (as the candidate test foresees
// them) the same program is started with the same command line, each in a
// folder of its own below the work directory (JOB1, JOB2, ...: names no
// description search matches). When the loop reaches that entry and the
// extraction asks for exactly that program and command line, it waits for
// that child and takes what it left into the work directory, as if it had
// run there just then; anything else (a file that changed meanwhile) ends
// that child and runs the extractor in the work directory itself. So the
// listing and the screen are the same for every number of jobs, byte for
// byte, and a fatal error at an entry leaves exactly the entries before
// it.
#pragma once

#include "fs/file_list.h"

namespace app {

void ListEntriesWithJobs(const fs::FileList& files, unsigned slots);

}  // namespace app
