#include "fuzz_drive.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/drives.h"
#include "support/test_tree.h"

namespace fuzzing {

namespace {

std::unique_ptr<testing_support::TempTree>& Tree() {
  static std::unique_ptr<testing_support::TempTree> tree;
  return tree;
}

void RemoveTree() {
  Tree().reset();
}

}  // namespace

void SetUpFuzzDrives() {
  if (Tree()) return;
  Tree() = std::make_unique<testing_support::TempTree>();
  testing_support::TempTree& tree = *Tree();
  tree.MakeDirectory("UPLOADS");
  tree.MakeDirectory("DL/SUB");
  tree.MakeDirectory("OLD.DIR");
  tree.Write("DL/X.ZIP", "PK\x03\x04");
  tree.Write("DEFAULT.DIZ", "No description\r\n");
  tree.Write("README.TXT", "text\n");
  std::atexit(RemoveTree);
  std::string problem;
  if (!platform::ConfigureDrives(FuzzDriveTable(), problem) || !platform::SetCurrentFromHost(tree.root(), problem)) {
    std::fprintf(stderr, "fuzz drives: %s\n", problem.c_str());
    std::abort();
  }
}

const std::string& FuzzTreeRoot() {
  return Tree()->root();
}

std::string FuzzDriveTable() {
  return "C=" + Tree()->root() + ";D=" + Tree()->root() + "/DL:removable";
}

std::string WriteFuzzFile(const std::string& relative, std::string_view content) {
  return Tree()->Write(relative, std::string(content));
}

std::string ReadFuzzFile(const std::string& relative) {
  return Tree()->Read(relative);
}

bool FuzzFileExists(const std::string& relative) {
  return Tree()->Exists(relative);
}

void PropertyFailed(const char* condition, const char* file, int line, std::string_view about) {
  std::fprintf(stderr, "property failed: %s (%s:%d)\n", condition, file, line);
  if (!about.empty()) {
    std::fprintf(stderr, "about: \"");
    for (unsigned char c : about) {
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        std::fputc(c, stderr);
      } else {
        std::fprintf(stderr, "\\x%02x", c);
      }
    }
    std::fprintf(stderr, "\"\n");
  }
  std::abort();
}

}  // namespace fuzzing
