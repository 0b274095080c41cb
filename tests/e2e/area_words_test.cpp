// The words that name the area, through the real binary on a real area of
// real archives: a word that names no directory never lists another area
// under this one's listing, a directory whose name holds a dot is that
// directory, and a mask does not count against an entry's own path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/area_run.h"

namespace {

using testing_support::ProcessResult;

class AreaWordsTest : public ::testing::Test, protected testing_support::AreaRun {
 protected:
  std::string Listing(const std::string& relative = "AREA/FILES.BBS") const { return tree_.Read(relative); }
};

const std::string kRefused = " names no existing directory; nothing is listed, the listing is left as it is\n";

// The crontab line with a typo in the area, and a bare word that is no
// directory in DOS terms: exit 255, one line, the listing as it was.
TEST_F(AreaWordsTest, AWordMeantAsTheAreaThatNamesNoDirectoryRefusesTheRun) {
  Zip("FILES/UTILS/TOOL.ZIP", "A tool");
  Zip("AREA/HERE.ZIP", "The current area");
  tree_.Write("FILES/UTILS/FILES.BBS", "kept utils listing\r\n");
  tree_.Write("GAMES/G.BBS", "kept games listing\r\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string word;
    std::string listing;  // the one the switches name
  } cases[] = {
      {{"/p:C:\\FILES\\UTILZ", "/f:C:\\FILES\\UTILS\\FILES.BBS", "/o", "/t"},
       "/p:C:\\FILES\\UTILZ",
       "FILES/UTILS/FILES.BBS"},
      {{"/o", "../gamez", "/f:..\\GAMES\\G.BBS"}, "../gamez", "GAMES/G.BBS"},
      {{"/o", "/srv/bbs/filez", "/f:..\\GAMES\\G.BBS"}, "/srv/bbs/filez", "GAMES/G.BBS"},
      {{"utilz", "/f:C:\\FILES\\UTILS\\FILES.BBS"}, "utilz", "FILES/UTILS/FILES.BBS"},
      // Dotted, without wildcards, neither a directory nor a file: read as a
      // mask it would list nothing of its parent with exit 0.
      {{"/p:C:\\FILES\\UTILS.OLD", "/f:C:\\FILES\\UTILS\\FILES.BBS", "/o", "/t"},
       "/p:C:\\FILES\\UTILS.OLD",
       "FILES/UTILS/FILES.BBS"},
      {{"/o", "..\\FILES\\NOPE.DIR", "/f:..\\GAMES\\G.BBS"}, "..\\FILES\\NOPE.DIR", "GAMES/G.BBS"},
      // The last area word counts, as every other setting does.
      {{"/p:C:\\FILES\\UTILS", "/p:C:\\FILES\\UTILZ", "/f:C:\\FILES\\UTILS\\FILES.BBS", "/o"},
       "/p:C:\\FILES\\UTILZ",
       "FILES/UTILS/FILES.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string before = Listing(c.listing);
    const ProcessResult result = RunIn(c.arguments);
    EXPECT_EQ(255, result.exitCode);
    EXPECT_EQ("LUMVEK: " + c.word + kRefused, result.err);
    EXPECT_EQ("", result.out);
    EXPECT_EQ(before, Listing(c.listing));
  }
  EXPECT_FALSE(tree_.Exists("AREA/FILES.BBS"));
  // The same area named right is listed, also after a word that names none,
  // and so is a mask or a file that lies in it.
  tree_.Write("FILES/UTILS/README.TXT", "Not an archive\r\n");
  struct Listed {
    std::vector<std::string> arguments;
    std::string entry;  // a name the listing must hold; empty for none
  } listed[] = {
      {{"/p:C:\\FILES\\UTILS"}, "TOOL.ZIP"},
      {{"/p:C:\\FILES\\UTILZ", "/p:C:\\FILES\\UTILS"}, "TOOL.ZIP"},
      {{"utilz", "/p:C:\\NOPE.DIR", "C:\\FILES\\UTILS"}, "TOOL.ZIP"},
      {{"/p:C:\\FILES\\UTILS\\TOOL.ZIP"}, "TOOL.ZIP"},
      {{"/p:C:\\FILES\\UTILS\\*.ARJ"}, ""},  // a mask that matches nothing: an empty area
  };
  for (const Listed& c : listed) {
    SCOPED_TRACE(c.arguments.front());
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"/f:C:\\FILES\\UTILS\\FILES.BBS", "/o"});
    const ProcessResult result = RunIn(arguments);
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    const std::string listing = Listing("FILES/UTILS/FILES.BBS");
    if (c.entry.empty()) {
      EXPECT_EQ("", listing);
      EXPECT_NE(std::string::npos, result.out.find("LUMVEK: 0 entries written")) << result.out;
    } else {
      EXPECT_NE(std::string::npos, listing.find(c.entry)) << listing;
      EXPECT_NE(std::string::npos, listing.find("A tool")) << listing;
    }
  }
}

// Host folders whose names hold a dot, named bare or with /p:, with and
// without a mask: each is the directory, and its archive is listed.
TEST_F(AreaWordsTest, ADirectoryWhoseNameHoldsADotIsThatDirectory) {
  struct Case {
    std::string folder;  // the host folder below C:\ (drive C: is the tree)
    std::vector<std::string> arguments;
  } cases[] = {
      {"files.old", {"/o", "..\\files.old"}},
      {"area.d", {"/o", "C:\\AREA.D"}},
      {"v1.2.3", {"/o", "/p:C:\\v1.2.3"}},
      {"FILES/FILES.OLD", {"/o", "/p:C:\\FILES\\FILES.OLD\\*.ZIP"}},
      {"FILES/FILES.OLD", {"/o", "/p:C:\\FILES\\FILES.OLD\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    Zip(c.folder + "/DOTTED.ZIP", "Lies in " + c.folder);
    const ProcessResult result = RunIn(c.arguments);
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_EQ("", result.err);
    EXPECT_NE(std::string::npos, Listing().find("DOTTED.ZIP"));
    EXPECT_NE(std::string::npos, Listing().find("Lies in " + c.folder)) << Listing();
    EXPECT_NE(std::string::npos, result.out.find("LUMVEK: 1 entry written")) << result.out;
  }
}

// An area of 64 characters: with a mask the entries' own paths (up to 77
// characters) still fit, so the mask leaves none of them out.
TEST_F(AreaWordsTest, TheMaskDoesNotCountAgainstAnEntrysOwnPath) {
  const std::string folder = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG";
  std::string dos = "C:\\" + folder;
  for (char& c : dos) c = c == '/' ? '\\' : c;
  ASSERT_EQ(64u, dos.size());
  Zip(folder + "/ABCDEFGH.ZIP", "Twelve characters of name");
  Zip(folder + "/AB.ZIP", "Six characters of name");
  for (const std::string& filePath : {dos, dos + "\\*.ZIP", dos + "\\*.*"}) {
    SCOPED_TRACE(filePath);
    const ProcessResult result = RunIn({"/o", "/p:" + filePath});
    ASSERT_EQ(0, result.exitCode) << result.err;
    EXPECT_NE(std::string::npos, Listing().find("ABCDEFGH.ZIP")) << Listing();
    EXPECT_NE(std::string::npos, Listing().find("AB.ZIP")) << Listing();
  }
}

// The same area with an archive of every kind: the extractor's command
// tail (the verb, an archive path of up to 77 characters and the patterns)
// reaches each host tool whole, whatever its extractor file adds, one at a
// time and several at once.
TEST_F(AreaWordsTest, AnAreaDeepInTheDriveGivesEveryArchiveItsDescription) {
  const std::string folder = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGG";
  const std::string dos = "C:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGG";
  ASSERT_EQ(64u, dos.size());
  using testing_support::ToolArchiveKind;
  struct Made {
    std::string name;
    ToolArchiveKind kind;
  } made[] = {{"ABCDEFGH.ZIP", ToolArchiveKind::Zip}, {"AB.ZIP", ToolArchiveKind::Zip},
              {"ABCDEFGH.ARJ", ToolArchiveKind::Arj}, {"AB.ARJ", ToolArchiveKind::Arj},
              {"ABCDEFGH.ARC", ToolArchiveKind::Arc}, {"AB.ARC", ToolArchiveKind::Arc}};
  for (const Made& m : made) {
    const auto archive = testing_support::MakeToolArchive(
        m.kind, {{"FILE_ID.DIZ", "Deep " + m.name + "\r\n"}, {"PAD.TXT", Padding()}}, {}, m.name);
    ASSERT_TRUE(archive.ok) << archive.error;
    tree_.Write(folder + "/" + m.name, archive.bytes);
  }
  for (const std::string& filePath : {dos, dos + "\\*.*"}) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(filePath + " with LUMVEK_JOBS=" + jobs);
      const ProcessResult result = RunIn({"/o", "/p:" + filePath}, {{"LUMVEK_JOBS", jobs}});
      ASSERT_EQ(0, result.exitCode) << result.err;
      for (const Made& m : made) EXPECT_NE(std::string::npos, Listing().find("Deep " + m.name)) << Listing();
      EXPECT_NE(std::string::npos, result.out.find(", 0 archives without a description")) << result.out;
    }
  }
}

}  // namespace
