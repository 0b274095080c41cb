// What a sysop is told about the extractors once they are located: a run
// that cannot extract some kind, or any, would otherwise write a listing
// that is wrong without a word.
//
// One warning line each, at start: the program's own extractor folder is
// missing; an extractor is not found (naming every name looked for); an
// extractor file's host tool is not found (naming the tools it names: the
// kind's archives are then listed without a description); an extractor
// file was found by the walk of the current drive rather than in the
// current directory or on PATH (naming where). When none of the four can
// run, the run is refused before anything is written.
#pragma once

#include <string>

namespace archive {

// Right after LocateExtractors: the warnings, then true, or false with
// `problem` the one line that refuses the run.
bool ReportExtractors(std::string& problem);

}  // namespace archive
