#include "platform/file_system/host_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_tree_fixture.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/drives.h"
#include "platform/file_system/files.h"
#include "support/list_walk.h"

namespace {

using namespace platform;

using namespace platform::file_system;

TEST(ShortNameRuleTest, ValidNamesAreShownAsTheyAre) {
  // Lower case passes, since only the form of the name is judged. Blanks do not, although a file
  // can be created with them; such a file is listed under an alias. Bytes outside ASCII fail as
  // well.
  const std::pair<const char*, bool> cases[] = {
      {"FILE_ID.DIZ", true},
      {"readme", true},
      {"A", true},
      {"12345678.123", true},
      {"!#$%&'()", true},
      {"-@^_`{}~.X", true},
      {"123456789", false},
      {"NAME.1234", false},
      {"NAME.", false},
      {".PROFILE", false},
      {"A.B.C", false},
      {"XXX   42.DIZ", false},
      {"A+B.ZIP", false},
      {"A[1].ZIP", false},
      {"caf\xc3\xa9.txt", false},
      {"", false},
      {"TAB\tX", false},
      {"semi;colon", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(IsValidShortName(name), valid) << name;
}

TEST(ShortNameRuleTest, CreatedNamesAreUpperCasedAndCutTo83) {
  // The extension starts at the first dot and ends at the next, so "A.B.C" becomes "A.B". Blanks
  // at the end of either part are dropped, while those inside count towards the 8 characters.
  const std::pair<const char*, const char*> cases[] = {
      {"readme.txt", "README.TXT"},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX"},
      {"XXX   42.DIZ", "XXX   42.DIZ"},
      {"name  .ab ", "NAME.AB"},
      {"A.B.C", "A.B"},
      {"noext", "NOEXT"},
  };
  for (const auto& [name, created] : cases) EXPECT_EQ(ShortNameForCreate(name), created) << name;
}

TEST(ShortNameRuleTest, AliasBaseKeepsAllowedCharactersOfNameAndLastExtension) {
  // Here the last dot starts the extension, unlike in creation. The name keeps at most 6
  // characters to leave room for "~1", and an underscore stands in when no character survives, as
  // with "+++.txt".
  const std::pair<const char*, const char*> cases[] = {
      {"long file name.zip", "LONGFI.ZIP"},
      {"archive.tar.gz", "ARCHIV.GZ"},
      {"a b", "AB"},
      {"+++.txt", "_.TXT"},
      {"caf\xc3\xa9.text", "CAF.TEX"},
      {"name.", "NAME"},
      {"x.t+x+t", "X.TXT"},
  };
  for (const auto& [name, base] : cases) EXPECT_EQ(AliasBase(name), base) << name;
  EXPECT_EQ(AliasWithNumber("LONGFI.ZIP", 1), "LONGFI~1.ZIP");
  // Name and number share 8 characters: "~10" takes 3, so one more letter of LONGFI is given up
  // and LONGF remains. A short name such as AB loses nothing.
  EXPECT_EQ(AliasWithNumber("LONGFI.ZIP", 10), "LONGF~10.ZIP");
  EXPECT_EQ(AliasWithNumber("AB", 123), "AB~123");
}

// Keeps the listing's own order, so a comparison checks the sorting as well as the aliases.
std::vector<std::string> ShownNames(std::vector<std::string> hostNames) {
  DirectoryListing listing = BuildListing(std::move(hostNames));
  std::vector<std::string> shown;
  for (const DirectoryEntry& entry : listing.entries) shown.push_back(entry.hostName + " -> " + entry.dosName);
  return shown;
}

TEST(AliasTest, ValidNamesClaimFirstAndAliasesTakeTheSmallestFreeNumber) {
  std::vector<std::string> names = {"readme.txt",          "README.TXT", "long file name.zip", "LONGFI~1.ZIP",
                                    "long file names.zip", "Zeta.doc",   "XXX   42.DIZ"};
  // The real LONGFI~1.ZIP holds its name, so the long names start at ~2. README.TXT and readme.txt
  // want the same name; the upper-case one gets it and the other becomes README~1.TXT. The rows
  // are in order of DOS name, where a dot sorts before a tilde.
  std::vector<std::string> expected = {
      "LONGFI~1.ZIP -> LONGFI~1.ZIP", "long file name.zip -> LONGFI~2.ZIP", "long file names.zip -> LONGFI~3.ZIP",
      "README.TXT -> README.TXT",     "readme.txt -> README~1.TXT",         "XXX   42.DIZ -> XXX42~1.DIZ",
      "Zeta.doc -> ZETA.DOC",
  };
  EXPECT_EQ(ShownNames(names), expected);
  // The host's order of the names does not matter.
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(ShownNames(names), expected);
}

TEST(AliasTest, ThousandsOfLongNamesGetUniqueAliases) {
  std::vector<std::string> names;
  // The names share the base UPLOAD.ZIP, so the number alone tells them apart. The stem shrinks as
  // it grows: UPLOAD~1, UPLOA~10, UPLO~100, UPL~1000.
  for (int i = 0; i < 3000; ++i) names.push_back("upload number " + std::to_string(i) + ".zip");
  DirectoryListing listing = BuildListing(names);
  std::set<std::string> unique;
  for (const DirectoryEntry& entry : listing.entries) {
    EXPECT_TRUE(IsValidShortName(entry.dosName)) << entry.dosName;
    unique.insert(entry.dosName);
  }
  EXPECT_EQ(unique.size(), names.size());
  EXPECT_NE(unique.count("UPLOA~10.ZIP"), 0u);
  EXPECT_NE(unique.count("UPLO~100.ZIP"), 0u);
  for (const std::string& name : {names[0], names[1234], names[2999]}) {
    const DirectoryEntry* entry = FindByHostName(listing, name);
    ASSERT_NE(entry, nullptr) << name;
    // Compares addresses: both lookups must lead to the same entry of the listing, not merely to
    // an equal one.
    EXPECT_EQ(FindByDosComponent(listing, entry->dosName), entry);
  }
}

// The text is compared only when the error is kNoError.
struct CanonicalCase {
  const char* path;
  DosError error;
  const char* text;
};

class CanonicalizePathTest : public DosTreeTest {
 protected:
  void SetUp() override {
    DosTreeTest::SetUp();
    tree.MakeDirectory("files/new");
    // Both letters share one root, but only C: gets a current directory below it. "d:x" therefore
    // resolves from D:'s root while "x.zip" starts in C:\FILES\NEW.
    MapDrives("C=" + tree.root() + ";D=" + tree.root());
    ASSERT_EQ(ChangeDirectory("C:\\FILES\\NEW"), kNoError);
  }
};

TEST_F(CanonicalizePathTest, ResolvesAsDosDoes) {
  // Most of these directories do not exist, so the work is on text alone. ".." stops at the root,
  // and wildcards and overlong components pass unchanged, since cutting to 8.3 is left to the
  // lookup. The limit is 79 characters: "C:\" plus seven tens and six separators is exactly 79,
  // and one more is refused.
  const CanonicalCase cases[] = {
      {"x.zip", kNoError, "C:\\FILES\\NEW\\X.ZIP"},
      {"..\\old\\*.*", kNoError, "C:\\FILES\\OLD\\*.*"},
      {"c:/a/./b/../c.txt", kNoError, "C:\\A\\C.TXT"},
      {"\\..\\..\\x", kNoError, "C:\\X"},
      {"d:x", kNoError, "D:\\X"},
      {"C:", kNoError, "C:\\FILES\\NEW"},
      {"C:\\", kNoError, "C:\\"},
      {"", kPathNotFound, ""},  // an empty name is no entry, not the current directory
      {"C:\\FILES\\", kNoError, "C:\\FILES"},
      {"name.", kNoError, "C:\\FILES\\NEW\\NAME"},
      {"C:\\A\\\\B", kPathNotFound, ""},
      {"C:\\...", kPathNotFound, ""},
      {"E:\\X", kInvalidDrive, ""},
      {"1:\\X", kInvalidDrive, ""},
      {"C:\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890", kNoError,
       "C:\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890"},  // 79
      {"C:\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890\\1234567890X", kPathNotFound, ""},
  };
  for (const CanonicalCase& c : cases) {
    DosPath path;
    EXPECT_EQ(CanonicalizePath(c.path, path), c.error) << c.path;
    if (c.error == kNoError) {
      EXPECT_EQ(path.Text(), c.text) << c.path;
    }
  }
}

class HostNameLookupTest : public DosTreeTest {
 protected:
  std::string Resolve(const std::string& dosPath) {
    DosPath path;
    std::string host;
    if (CanonicalizePath(dosPath, path) != kNoError || ResolveExisting(path, host) != kNoError) return "";
    return host;
  }
  std::vector<std::string> Listed(const std::string& relative) {
    return testing_support::ListedDosNames(tree.Path(relative));
  }
};

TEST_F(HostNameLookupTest, DosNamesFindHostEntriesWithoutRegardToCase) {
  tree.Write("Files/Readme.Txt", "1");
  tree.Write("Files/README.TXT", "2");
  tree.Write("Files/long description.diz", "3");
  tree.Write("Files/XXX   42.DIZ", "4");
  tree.Write("Files/.hidden", "5");
  // The host file README.TXT keeps its name and Readme.Txt gets the alias, though it was written
  // first. The dot file has no DOS name here at all.
  EXPECT_EQ(Listed("Files"), (std::vector<std::string>{"LONGDE~1.DIZ", "README.TXT", "README~1.TXT", "XXX42~1.DIZ"}));
  EXPECT_EQ(Resolve("c:\\files\\readme.txt"), tree.Path("Files/README.TXT"));
  EXPECT_EQ(Resolve("C:\\FILES\\README~1.TXT"), tree.Path("Files/Readme.Txt"));
  EXPECT_EQ(Resolve("C:\\FILES\\LONGDE~1.DIZ"), tree.Path("Files/long description.diz"));
  // A name with blanks opens by that name, though listed under its alias.
  EXPECT_EQ(Resolve("C:\\FILES\\XXX   42.DIZ"), tree.Path("Files/XXX   42.DIZ"));
  EXPECT_EQ(Resolve("C:\\FILES\\XXX42~1.DIZ"), tree.Path("Files/XXX   42.DIZ"));
  // A component longer than 8.3 names what its 8.3 cut names, on the way too.
  tree.Write("LONGDIRE/LONGFILE.TEX", "6");
  EXPECT_EQ(Resolve("C:\\LongDirectory\\LongFileName.Text"), tree.Path("LONGDIRE/LONGFILE.TEX"));
  EXPECT_EQ(Resolve("C:\\FILES\\.HIDDEN"), "");
  // A pattern names no single entry, even when just a few files would match.
  EXPECT_EQ(Resolve("C:\\FILES\\*.TXT"), "");

  DosPath path;
  std::string host;
  ASSERT_EQ(CanonicalizePath("C:\\FILES\\MISSING.TXT", path), kNoError);
  // Only a missing last component is "file not found". A missing directory, or a file used as one,
  // is "path not found", as the next two cases show.
  EXPECT_EQ(ResolveExisting(path, host), kFileNotFound);
  ASSERT_EQ(CanonicalizePath("C:\\NODIR\\MISSING.TXT", path), kNoError);
  EXPECT_EQ(ResolveExisting(path, host), kPathNotFound);
  ASSERT_EQ(CanonicalizePath("C:\\FILES\\README.TXT\\X", path), kNoError);
  EXPECT_EQ(ResolveExisting(path, host), kPathNotFound);
}

// Coarse directory timestamps can be equal before and after a change, so a cached listing judged
// by time alone could miss B.TXT. The changes go straight to the host, so no call of the layer can
// announce them.
TEST_F(HostNameLookupTest, ListingSeesChangesMadeBehindTheLayer) {
  tree.Write("dir/A.TXT", "");
  EXPECT_EQ(Listed("dir"), (std::vector<std::string>{"A.TXT"}));
  tree.Write("dir/b.txt", "");  // within the same clock tick as the reading
  EXPECT_EQ(Listed("dir"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
  ASSERT_EQ(unlink(tree.Path("dir/A.TXT").c_str()), 0);
  EXPECT_EQ(Listed("dir"), (std::vector<std::string>{"B.TXT"}));
}

TEST_F(HostNameLookupTest, LinksAreShownOnlyWhenTheyStayOnTheDrive) {
  testing_support::TempTree outside;
  outside.Write("secret.txt", "x");
  tree.Write("area/real.txt", "x");
  tree.MakeDirectory("area/sub");
  ASSERT_EQ(symlink("real.txt", tree.Path("area/inside.txt").c_str()), 0);
  ASSERT_EQ(symlink("sub", tree.Path("area/subLink").c_str()), 0);
  ASSERT_EQ(symlink(outside.Path("secret.txt").c_str(), tree.Path("area/outside.txt").c_str()), 0);
  // From area, ".." is the drive's root and "../.." is one above it, so this link leaves the
  // drive.
  ASSERT_EQ(symlink("../..", tree.Path("area/up").c_str()), 0);
  ASSERT_EQ(symlink("missing", tree.Path("area/dangling").c_str()), 0);
  EXPECT_EQ(Listed("area"), (std::vector<std::string>{"INSIDE.TXT", "REAL.TXT", "SUB", "SUBLINK"}));
  // The result is the path of the link itself, not that of its target.
  EXPECT_EQ(Resolve("C:\\AREA\\INSIDE.TXT"), tree.Path("area/inside.txt"));
  EXPECT_EQ(Resolve("C:\\AREA\\OUTSIDE.TXT"), "");
  EXPECT_EQ(Resolve("C:\\AREA\\UP"), "");
  // The same link is shown once the drive holds its target.
  std::string problem;
  ASSERT_TRUE(ConfigureDrives("C=/", problem));
  // With the whole host as C:, the tree's root is made current so that a relative path reaches the
  // link without spelling the temporary directory in DOS names.
  ASSERT_TRUE(SetCurrentFromHost(tree.root(), problem)) << problem;
  EXPECT_EQ(Resolve("AREA\\OUTSIDE.TXT"), tree.Path("area/outside.txt"));
}

// A link to a directory that holds it would make the DOS tree endless (a
// walk of the drive through /proc/*/root, say); DOS has no such tree.
TEST_F(HostNameLookupTest, LinksBackToTheirOwnDirectoriesAreNotShown) {
  tree.MakeDirectory("a/b");
  tree.MakeDirectory("c");
  // The three links lead to a/b itself, to its parent and to the drive's root, all of which
  // contain the link. c lies beside that chain, so the link to it is harmless to a walk and stays
  // visible.
  ASSERT_EQ(symlink(".", tree.Path("a/b/self").c_str()), 0);
  ASSERT_EQ(symlink("..", tree.Path("a/b/parent").c_str()), 0);
  ASSERT_EQ(symlink(tree.root().c_str(), tree.Path("a/b/root").c_str()), 0);
  ASSERT_EQ(symlink("../../c", tree.Path("a/b/beside").c_str()), 0);
  EXPECT_EQ(Listed("a/b"), (std::vector<std::string>{"BESIDE"}));
  EXPECT_EQ(Resolve("C:\\A\\B\\SELF\\SELF"), "");
  EXPECT_EQ(Resolve("C:\\A\\B\\BESIDE"), tree.Path("a/b/beside"));
}

TEST_F(HostNameLookupTest, HostPathsShowInDosForm) {
  tree.MakeDirectory("srv/bbs files/new");
  MapDrives("C=" + tree.root() + ";D=" + tree.Path("srv"));
  std::string dos;
  ASSERT_TRUE(HostToDos(tree.Path("srv/bbs files/new"), dos));
  // Both drives hold this path. The deeper root, D:, is chosen, and "bbs files" appears under its
  // alias.
  EXPECT_EQ(dos, "D:\\BBSFIL~1\\NEW");
  ASSERT_TRUE(HostToDos(tree.Path("srv/../srv/bbs files/./"), dos));
  EXPECT_EQ(dos, "D:\\BBSFIL~1");
  ASSERT_TRUE(HostToDos(tree.root(), dos));
  EXPECT_EQ(dos, "C:\\");
  // A path that does not exist, one above the mapped roots and a relative one have no DOS form.
  EXPECT_FALSE(HostToDos(tree.Path("srv/missing"), dos));
  EXPECT_FALSE(HostToDos("/", dos));
  EXPECT_FALSE(HostToDos("relative", dos));
}

TEST_F(HostNameLookupTest, CreationUsesTheExistingEntryOrTheCutName) {
  tree.Write("in/Long Name.txt", "");
  tree.Write("in/LONGFILE.TXT", "");
  // An existing entry wins and keeps its host spelling, whether matched by its full name or by its
  // 8.3 cut. Otherwise the new name is the upper-cased cut: "with blank.diz" becomes "WITH
  // BLA.DIZ", the blank counting as one of the 8.
  const struct {
    const char* path;
    DosError error;
    const char* hostName;
    bool exists;
  } cases[] = {
      {"C:\\IN\\long name.txt", kNoError, "Long Name.txt", true},
      {"C:\\IN\\LONGFILENAME.TXT", kNoError, "LONGFILE.TXT", true},
      {"C:\\IN\\newfile.longext", kNoError, "NEWFILE.LON", false},
      {"C:\\IN\\with blank.diz", kNoError, "WITH BLA.DIZ", false},
      {"C:\\IN\\A+B.TXT", kPathNotFound, "", false},
      {"C:\\IN\\*.TXT", kPathNotFound, "", false},
      {"C:\\IN\\A\x01.TXT", kPathNotFound, "", false},
      {"C:\\NODIR\\A.TXT", kPathNotFound, "", false},
  };
  for (const auto& c : cases) {
    DosPath path;
    // Canonicalizing accepts the bad characters and the missing directory, so the refusals come
    // from ResolveForCreate.
    ASSERT_EQ(CanonicalizePath(c.path, path), kNoError) << c.path;
    std::string parent;
    std::string name;
    bool exists = false;
    EXPECT_EQ(ResolveForCreate(path, parent, name, exists), c.error) << c.path;
    if (c.error != kNoError) continue;
    EXPECT_EQ(parent, tree.Path("in")) << c.path;
    EXPECT_EQ(name, c.hostName) << c.path;
    EXPECT_EQ(exists, c.exists) << c.path;
  }
}

}  // namespace
