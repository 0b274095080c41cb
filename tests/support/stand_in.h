// Stand-in extractors for the end-to-end tests: a sysop's extractor files
// that run a small shell script the test writes, in place of the real
// tools, and ways to see from outside what such a script left running.
#pragma once

#include <string>
#include <vector>

#include "support/test_tree.h"

namespace testing_support {

// Writes the script `body` (run by /bin/sh with the archive and the
// patterns as its arguments, in the work directory) to <folder>/STANDIN.SH
// of the tree, and the four extractor files PKUNZIP.EXE, ARJ.EXE, LHA.EXE
// and ARC.EXE beside it, each running the script. Returns the folder's
// host path, for LUMVEK_EXTRACTORS.
std::string WriteStandInExtractors(TempTree& tree, const std::string& folder, const std::string& body);

// A file the typing takes for a ZIP archive (its signature and enough
// bytes to be examined), holding `marker` so that a stand-in can tell it
// from the others by its content.
std::string ZipLookingFile(const std::string& marker);

// The processes whose command line holds `word` as one of its words
// (argv[0] included), zombies left out.
std::vector<int> ProcessesWithWord(const std::string& word);

// Waits until `count` such processes run, or a generous while (20 s) has
// passed; true when they did.
bool AwaitProcessesWithWord(const std::string& word, std::size_t count);

}  // namespace testing_support
