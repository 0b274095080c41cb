// Extraction results kept by the host's result store from earlier runs,
// asked for and kept in DOS terms (the archive's DOS path, the
// extractor's).
//
// The candidate test looks the archive up before it reads the archive: a
// kept result gives the type by content, and the extraction then takes
// the description from it, with the "Processing --> " line, the same
// fatal checks and the same entry, but no child and no file of the work
// directory. A miss keeps what its extraction found, under the look the
// candidate test took, when the extractor ran to its own end and its
// finding is a fact of the archive: a description copied whole, or none
// at all. A file of a type no extractor takes (not an archive, or under 80
// bytes) has its type kept alone, under the same look and the same rules,
// so that it is not read again while it stays the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_type/archive_type.h"
#include "platform/result_store/result_key.h"
#include "platform/result_store/result_store.h"

namespace archive {

// The file in hand as the store knows it.
struct KeptExtraction {
  bool hit = false;  // `result` is a kept one that holds for the file in hand
  platform::result_store::ArchiveState state;
  platform::result_store::StoredResult result;
};
extern KeptExtraction KeptInHand;
// Archives whose description (or none) came from the store this run.
extern std::int32_t ResultsFromStore;

// The type by content of the file in hand (run_state::FoundFile, at the
// full DOS path): the kept one, else read.
file_type::ArchiveType TypeOfCandidate(std::string_view fullPath);
// The file in hand was looked at (by the parallel run, ahead): keep its
// result under that look.
void TakeLook(const platform::result_store::ArchiveState& state);
// Keeps the result of the extraction just made of the file in hand.
void KeepExtraction(std::string_view extractorPath, file_type::ArchiveType type, bool found, std::string_view member,
                    std::string_view description);

// LF becomes CR LF, CR is dropped, every other byte stays.
void AppendConverted(std::string& out, const char* bytes, std::size_t size);

}  // namespace archive
