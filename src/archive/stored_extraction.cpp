#include "archive/stored_extraction.h"

#include "archive/extractor_location.h"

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
  if (platform::result_store::FindStoredResult(fullPath, ExtractorOf, KeptInHand.state, KeptInHand.result)) {
    KeptInHand.hit = true;
    return KeptInHand.result.archiveType;
  }
  return file_type::ArchiveTypeByContent(fullPath);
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
    const char c = bytes[i];
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
}

}  // namespace archive
