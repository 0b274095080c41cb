/*
 * Makes its choices with one seeded generator, so a seed gives the same choices again as long as
 * the calls come in the same order; a draw added or moved shifts what follows it. MakeArea draws
 * the files, RandomFile settles the kind of each, and Members supplies what Tool or MakeLzhArchive
 * packs. Switches looks for DEFAULT.TXT in the tree, so it belongs after MakeArea, which may write
 * it.
 */
#include "support/random_area.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/archive_edit.h"

namespace testing_support {

namespace {

// A stored ZIP whose FILE_ID.DIZ is a symbolic link (Unix mode in the
// central directory): unzip makes the link, which is no description.
std::string ZipWithLinkedDescription(const std::string& padding) {
  // The mode is the link type 0120000 with the permissions 0777, and the member's bytes are the
  // link's target.
  return StoredZip({{"FILE_ID.DIZ", "/etc/passwd", 0120777}, {"PAD.TXT", padding}});
}

}  // namespace

std::string RandomArea::DescriptionText() {
  static const char* const kWords[] = {"door", "game", "ANSI", "modem", "sysop", "editor", "\xB0\xB1\xB2", "v1.0"};
  std::string text;
  const unsigned lines = 1 + Pick(10);
  const bool unixEnds = Pick(4) == 0;
  for (unsigned line = 0; line < lines; ++line) {
    // The bound is drawn again before each word, so a line has 1 to 6 words but leans to the short
    // side. Pick(8) must match the number of entries in kWords.
    for (unsigned word = 0; word < 1 + Pick(6); ++word) text += std::string(word ? " " : "") + kWords[Pick(8)];
    text += unixEnds ? "\n" : "\r\n";
  }
  return text;
}

std::vector<ArchiveMember> RandomArea::Members() {
  std::vector<ArchiveMember> members = {{"PROGRAM.EXE", std::string(100 + Pick(400), 'x')}};
  // Draws 3 to 5 fall to the default, so half of the archives hold FILE_ID.DIZ alone. Case 2 puts
  // two descriptions in one archive, so that the search has to choose.
  switch (Pick(6)) {
    case 0:
      break;
    case 1:
      members.push_back({"NOTES.SDI", DescriptionText()});
      break;
    case 2:
      members.push_back({"INFO.DES", DescriptionText()});
      members.push_back({"FILE_ID.DIZ", DescriptionText()});
      break;
    default:
      members.push_back({"FILE_ID.DIZ", DescriptionText()});
  }
  return members;
}

void RandomArea::RandomFile(std::string& name, std::string& bytes) {
  name = "F" + std::to_string(1000 + Pick(9000));
  switch (Pick(9)) {
    case 0:
    case 1:
      // The extension is appended inside the call because Tool hands the finished name on to
      // MakeToolArchive. With case 8, three draws of nine give a plain ZIP.
      bytes = Tool(ToolArchiveKind::Zip, name += ".ZIP");
      break;
    case 2:
      bytes = Tool(ToolArchiveKind::Arj, name += ".ARJ");
      break;
    case 3:
      bytes = Tool(ToolArchiveKind::Arc, name += ".ARC");
      break;
    case 4:
      bytes = MakeLzhArchive(Members());
      name += ".LZH";
      break;
    case 5:
      // The kind of self-extractor and the archive inside are drawn separately, so a Zip one may
      // well carry an LZH archive.
      bytes = WrapSelfExtractor(Pick(2) ? SelfExtractorKind::Zip : SelfExtractorKind::Lzh,
                                Pick(2) ? MakeLzhArchive(Members()) : Tool(ToolArchiveKind::Zip, "INNER.ZIP"));
      name += ".EXE";
      break;
    case 6:
      bytes = ZipWithLinkedDescription(std::string(120, '.'));
      name += ".ZIP";
      break;
    case 7:
      bytes = "Just a text file of the area, no archive at all.\r\n";
      name += ".TXT";
      break;
    default:
      bytes = Tool(ToolArchiveKind::Zip, name += ".ZIP");
  }
}

void RandomArea::MakeArea() {
  const unsigned files = 6 + Pick(14);
  for (unsigned i = 0; i < files; ++i) {
    std::string name;
    std::string bytes;
    RandomFile(name, bytes);
    const std::string path = tree_.Write("AREA/" + name, bytes);
    // Days stop at 28, so the date exists in February as well.
    SetHostFileTime(path, {1993 + static_cast<int>(Pick(3)), 1 + static_cast<int>(Pick(12)),
                           1 + static_cast<int>(Pick(28)), 12, 0, 0});
  }
  if (Pick(3) == 0) tree_.Write("DEFAULT.TXT", "No description was given.\r\nAsk the uploader.\r\n");
}

std::string RandomArea::Tool(ToolArchiveKind kind, const std::string& name) {
  const auto made = MakeToolArchive(kind, Members(), {}, name);
  // A tool that fails marks the test as failed but does not stop it; the bytes are returned as
  // they are.
  EXPECT_TRUE(made.ok) << made.error;
  return made.bytes;
}

std::vector<std::string> RandomArea::Switches() {
  std::vector<std::string> switches;
  if (Pick(2)) switches.push_back("/t");
  if (Pick(4) == 0) switches.push_back("/x");
  if (Pick(5) == 0) switches.push_back("/e");
  // The line length, where one is given, lies between 20 and 119.
  if (Pick(3) == 0) switches.push_back(Pick(2) ? "/1" : "/1:" + std::to_string(20 + Pick(100)));
  if (Pick(4) == 0) switches.push_back("/c:*");
  if (Pick(3) == 0) switches.push_back(std::string("/s:") + "nsde"[Pick(4)]);
  // Without DEFAULT.TXT the second draw is not made at all, and the switch never names a file that
  // is not there.
  if (tree_.Exists("DEFAULT.TXT") && Pick(2)) switches.push_back("/d:C:\\DEFAULT.TXT");
  return switches;
}

std::string RandomArea::Extractors(ExtractorBreak broken) {
  const std::string folder = tree_.MakeDirectory("EXTRACT");
  const char* const names[] = {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"};
  // Drawn even when nothing is to be broken, so the later draws do not depend on `broken`.
  const unsigned which = Pick(4);
  for (unsigned i = 0; i < 4; ++i) {
    if (broken == ExtractorBreak::MissingExtractor && i == which) continue;
    std::string text = ReadHostFile(std::string(LUMVEK_BUILD_DIR) + "/extractors/" + names[i]);
    if (broken == ExtractorBreak::MissingTool && i == which) {
      // The new line starts with the mark that is searched for, so the search goes on one
      // character further or it would find the same place for ever. The newline that ends the old
      // line stays, and a last line without one is replaced up to the end of the text.
      for (std::size_t at = text.find("\ntool "); at != std::string::npos; at = text.find("\ntool ", at + 1)) {
        text.replace(at, text.find('\n', at + 1) - at, "\ntool /nonexistent/extractor");
      }
    }
    const std::string path = tree_.Write("EXTRACT/" + std::string(names[i]), text);
    chmod(path.c_str(), 0755);
  }
  return folder;
}

}  // namespace testing_support
