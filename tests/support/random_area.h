// Random file areas for the end-to-end comparisons: every kind of archive
// the run extracts, descriptions under each name the search takes (or
// none), files that are no archive, random switches, and copies of the
// bundled extractor files, one of them broken on request.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace testing_support {

enum class ExtractorBreak { None, MissingTool, MissingExtractor };

class RandomArea {
 public:
  // The area is the tree's folder AREA; the extractor copies go to EXTRACT.
  RandomArea(TempTree& tree, unsigned seed) : tree_(tree) { random_.seed(seed); }

  unsigned Pick(unsigned below) { return std::uniform_int_distribution<unsigned>(0, below - 1)(random_); }

  std::string DescriptionText();
  // The members of one archive: a description (or none) and padding.
  std::vector<ArchiveMember> Members();
  // The bytes of one random file and its name (F1000 to F9999 and an
  // extension that fits its kind).
  void RandomFile(std::string& name, std::string& bytes);
  // 6 to 19 random files with DOS dates of 1993 to 1995, and sometimes the
  // default description C:\DEFAULT.TXT.
  void MakeArea();
  std::string Tool(ToolArchiveKind kind, const std::string& name);
  std::vector<std::string> Switches();
  // Copies of the bundled extractor files in EXTRACT (mode 0755), one of
  // them broken as asked; the folder's host path.
  std::string Extractors(ExtractorBreak broken);

 private:
  TempTree& tree_;
  std::mt19937 random_;
};

}  // namespace testing_support
