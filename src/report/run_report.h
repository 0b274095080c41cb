// The run's report (--report FILE): one JSON record per file the scan
// saw, with what the run found out about it, and the description checks
// (doc/report-schema.json describes every field).
//
// The run calls the Note functions at the points where it has the facts;
// they do nothing unless a report was asked for. The report is written
// when the program ends, however it ends: a run stopped by a fatal error
// or an interrupt has records for the files it reached and "reached":
// false for the rest, with its exit code and message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fs/file_list.h"
#include "web/site_model.h"

namespace report {

// Arms the report; `hostPath` is taken against the working directory of
// now, before the run changes it.
void StartRunReport(const std::string& hostPath);
bool RunReportArmed();
// Keeps the records, each description's bytes too, for the web index.
void StartSiteRecords();
// The files of the records, in the listing's order; once, at the run's end.
std::vector<web::SiteFile> RecordedSiteFiles();

// The sorted file list, before the per-file loop.
void RecordScannedFiles(const fs::FileList& files);
// After the candidate test of an entry (the file in hand as it left it).
void NoteCandidate(const fs::FileRecord& record, bool candidate);
// After its extraction, before its entry is written: whether a description
// is ready in the work directory.
void NoteDescription(bool described);
// The run came to its normal end.
void NoteRunEnd();

// The report's text as it stands (for the areas run and the tests).
std::string RunReportText();

}  // namespace report
