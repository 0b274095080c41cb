// The description choice over a folder a child might have made, built
// from the fuzz bytes in a temporary directory: folders (some past the
// depth the walk goes to), files with names that match the patterns or
// nearly do, links to a file and a folder outside, FIFOs, a job folder the
// parallel run leaves alone. Afterwards the top of the folder holds, for
// each pattern with a candidate, exactly one regular file under its own
// name: a candidate of that pattern (a regular file, reached without a
// link, at most the walk's depth down) with no other one before it (one
// named FILE_ID.DIZ first, then the shallowest); nothing else is left,
// nothing outside the folder or in the job folder is touched, and no
// descriptor stays open.
#include "platform/extractors/description_choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "archive/description_ranking.h"
#include "fuzz_drive.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPatterns = {"FILE_ID.DIZ", "*.SDI", "*.DES"};
constexpr std::string_view kFileNames[] = {
    "FILE_ID.DIZ", "file_id.diz",     "File_Id.Diz",        "A.SDI", "b.sdi", "X.DES", "y.des", "c.Des", "README.TXT",
    "FILE_ID",     "FILE_ID.DIZ.BAK", ".lumvek-chosen-0-0", "JOB1",  "-.sdi", ".des",  "Z.SDI"};
constexpr std::string_view kFolderNames[] = {"sub", "SUB", "deep", "FILE_ID.DIZ", "x.sdi", "JOB1", "d2"};
constexpr int kMostOperations = 200;

std::string& Base() {
  static std::string base;
  return base;
}

void RemoveBase() {
  std::error_code ignored;
  fs::remove_all(Base(), ignored);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteNew(const std::string& path, const std::string& content) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (file < 0) return false;
  const bool written = write(file, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(file);
  return written;
}

bool Matches(const std::string& name, const std::string& pattern) {
  return platform::extractors::MatchesDescriptionPattern(pattern, name);
}

bool IsAuthors(const std::string& name) {
  if (name.size() != 11) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "FILE_ID.DIZ"[i]) return false;
  }
  return true;
}

struct MadeFile {
  std::string name;
  std::size_t depth = 0;  // folders from the top
  bool candidate = false;
};

struct Tree {
  std::string top;
  std::vector<std::string> stack;         // folders entered, from the top
  std::map<std::string, MadeFile> files;  // by content
  bool jobFolder = false;
  bool leaveJobAlone = false;

  std::string Here() const {
    std::string path = top;
    for (const std::string& folder : stack) path += "/" + folder;
    return path;
  }
  // Inside the job folder the run leaves alone, nothing is a candidate.
  bool InLeftAlone() const { return leaveJobAlone && !stack.empty() && stack.front() == "JOB1"; }
  void File(const std::string& name) {
    const std::string id = "#" + std::to_string(files.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    if (stack.empty() && leaveJobAlone && name == "JOB1") return;
    if (!WriteNew(Here() + "/" + name, id)) return;
    bool matches = false;
    for (const std::string& pattern : kPatterns) matches = matches || Matches(name, pattern);
    const std::size_t depth = stack.size();
    files[id] = MadeFile{
        name, depth,
        matches && !InLeftAlone() && depth <= static_cast<std::size_t>(platform::extractors::kDeepestChoiceLevel)};
  }
  bool Folder(const std::string& name) {
    if (stack.empty() && name == "JOB1") {
      if (jobFolder) return false;
      jobFolder = true;
    }
    if (mkdir((Here() + "/" + name).c_str(), 0755) != 0) return false;
    stack.push_back(name);
    return true;
  }
};

void Build(Tree& tree, fuzzing::FuzzInput& input) {
  for (int operation = 0; operation < kMostOperations && input.size > 0; ++operation) {
    const std::uint8_t code = input.Byte();
    const std::uint8_t which = input.Byte();
    const std::string fileName(kFileNames[which % std::size(kFileNames)]);
    const std::string folderName(kFolderNames[which % std::size(kFolderNames)]);
    switch (code % 10) {
      case 0:
        tree.Folder(folderName);
        break;
      case 1:
        if (!tree.stack.empty()) tree.stack.pop_back();
        break;
      case 2:
      case 3:
      case 4:
        tree.File(fileName);
        break;
      case 5:
        tree.File(std::string(input.Part(20)));
        break;
      case 6:
        symlink((Base() + "/outside/VICTIM.DIZ").c_str(), (tree.Here() + "/" + fileName).c_str());
        break;
      case 7:
        symlink((Base() + "/outside/folder").c_str(), (tree.Here() + "/" + folderName).c_str());
        break;
      case 8:
        mkfifo((tree.Here() + "/" + fileName).c_str(), 0644);
        break;
      case 9: {
        // Down past the walk's depth, with a description at the bottom.
        const std::size_t before = tree.stack.size();
        const int levels = platform::extractors::kDeepestChoiceLevel - 4 + which % 8;
        for (int level = 0; level < levels && tree.Folder("d" + std::to_string(level % 3)); ++level) {
        }
        tree.File("FILE_ID.DIZ");
        tree.stack.resize(before);
        break;
      }
    }
  }
}

void MakeOutside() {
  fs::create_directories(Base() + "/outside/folder");
  std::ofstream(Base() + "/outside/VICTIM.DIZ", std::ios::binary) << "victim";
  std::ofstream(Base() + "/outside/folder/FILE_ID.DIZ", std::ios::binary) << "outside";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary == '/' ? temporary : "/tmp") + "/lumvek-fuzz-choice-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Base() = pattern;
  std::atexit(RemoveBase);
  // The program's ranking, as it hands it down before an extraction.
  archive::HandDownDescriptionRanking();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  Tree tree;
  tree.top = Base() + "/x";
  std::error_code ignored;
  fs::remove_all(tree.top, ignored);
  fs::create_directory(tree.top);
  MakeOutside();
  tree.leaveJobAlone = input.Flag();
  if (tree.leaveJobAlone && tree.Folder("JOB1")) {
    tree.File("FILE_ID.DIZ");
    tree.stack.clear();
  }
  Build(tree, input);

  const int descriptors = fuzzing::LowestFreeDescriptor();
  const int directory = open(tree.top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(directory >= 0);
  struct stat before {};
  fstat(directory, &before);
  const std::set<std::string> leaveAlone = tree.leaveJobAlone ? std::set<std::string>{"JOB1"} : std::set<std::string>{};
  FUZZ_CHECK(platform::extractors::ChooseDescriptions(directory, kPatterns, leaveAlone));
  struct stat after {};
  FUZZ_CHECK(fstat(directory, &after) == 0 && after.st_ino == before.st_ino);
  close(directory);
  FUZZ_CHECK(fuzzing::LowestFreeDescriptor() == descriptors);

  // What is left at the top: the winners, by what they hold.
  std::vector<const MadeFile*> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree.top)) {
    const std::string name = entry.path().filename().string();
    if (tree.leaveJobAlone && name == "JOB1") continue;
    FUZZ_CHECK_ABOUT(entry.is_regular_file() && !entry.is_symlink(), name);
    const auto made = tree.files.find(ReadAll(entry.path().string()));
    FUZZ_CHECK_ABOUT(made != tree.files.end() && made->second.candidate && made->second.name == name, name);
    left.push_back(&made->second);
  }
  std::set<const MadeFile*> taken;
  std::size_t winners = 0;
  for (const std::string& pattern : kPatterns) {
    bool any = false;
    bool authors = false;
    std::size_t shallowest = 0;
    for (const auto& [id, made] : tree.files) {
      if (!made.candidate || !Matches(made.name, pattern) || taken.count(&made) != 0) continue;
      const bool isAuthors = IsAuthors(made.name);
      if (!any || (isAuthors && !authors) || (isAuthors == authors && made.depth < shallowest)) {
        authors = isAuthors;
        shallowest = made.depth;
      }
      any = true;
    }
    const MadeFile* winner = nullptr;
    for (const MadeFile* made : left) {
      if (!Matches(made->name, pattern) || taken.count(made) != 0) continue;
      FUZZ_CHECK_ABOUT(winner == nullptr, pattern);  // one per pattern
      winner = made;
    }
    FUZZ_CHECK_ABOUT((winner != nullptr) == any, pattern);
    if (winner == nullptr) continue;
    FUZZ_CHECK_ABOUT(IsAuthors(winner->name) == authors && winner->depth == shallowest, winner->name);
    taken.insert(winner);
    ++winners;
  }
  FUZZ_CHECK(winners == left.size());

  if (tree.jobFolder && tree.leaveJobAlone) FUZZ_CHECK(ReadAll(tree.top + "/JOB1/FILE_ID.DIZ") == "#0");
  FUZZ_CHECK(ReadAll(Base() + "/outside/VICTIM.DIZ") == "victim");
  FUZZ_CHECK(ReadAll(Base() + "/outside/folder/FILE_ID.DIZ") == "outside");
  return 0;
}
