#include "archive/stored_extraction.h"

#include "archive/extractor_location.h"
#include "run_state/current_file.h"
#include "run_state/listing_file.h"

namespace archive {

KeptExtraction KeptInHand;
std::int32_t ResultsFromStore = 0;

namespace {

std::string ExtractorOf(std::uint8_t type) {
  const text::PathText* extractor = ExtractorPathFor(type);
  return extractor != nullptr ? std::string(*extractor) : std::string();
}

}  // namespace

file_type::ArchiveType TypeOfCandidate(std::string_view fullPath) {
  if (platform::result_store::FindStoredResult(fullPath, run_state::FoundFile.hostName, ExtractorOf, KeptInHand.state,
                                               KeptInHand.result)) {
    const file_type::ArchiveType kept = KeptInHand.result.archiveType;
    // A type kept alone is of a file no extractor takes: it is not read
    // again while it stays the same.
    if (KeptInHand.result.typeOnly) {
      KeptInHand.result = {};
      return kept;
    }
    KeptInHand.hit = true;
    return kept;
  }
  const file_type::ArchiveType type = file_type::ArchiveTypeByContent(fullPath);
  // A type of no extractor, read whole: a file that could not be read may
  // be read on the next night, and an archive whose extractor is missing
  // keeps what it had. The listing changes with every run.
  if (type != file_type::Unreadable && ExtractorPathFor(type) == nullptr &&
      fullPath != run_state::ListingDosPath().view()) {
    platform::result_store::KeepType(KeptInHand.state, type);
  }
  return type;
}

void TakeLook(const platform::result_store::ArchiveState& state) {
  KeptInHand = {};
  KeptInHand.state = state;
}

void KeepExtraction(std::string_view extractorPath, file_type::ArchiveType type, bool found, std::string_view member,
                    std::string_view description) {
  if (KeptInHand.hit) return;
  platform::result_store::StoredResult result;
  result.archiveType = type;
  result.found = found;
  result.member = std::string(member);
  result.description = std::string(description);
  platform::result_store::KeepResult(KeptInHand.state, extractorPath, result);
}

void AppendConverted(std::string& out, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // Both "a\r\nb" and "a\nb" become "a\r\nb". No byte depends on its neighbour, so a CR LF split
    // between two calls converts the same.
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
}

}  // namespace archive
