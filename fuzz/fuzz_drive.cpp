/*
 * Builds one temporary directory tree for the process, maps it as DOS drives and gives the fuzz
 * targets file access below its root. SetUpFuzzDrives has to run before the functions that use the
 * tree, because they dereference the shared pointer without a test. PropertyFailed and
 * LowestFreeDescriptor do not need the tree.
 */
#include "fuzz_drive.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/file_system/drives.h"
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
  // A current directory of 74 characters leaves room for little more.
  tree.MakeDirectory("D1234567/D2345678/D3456789/D4567890/D5678901/D6789012/D7890123/D8901234");
  tree.Write("DL/X.ZIP", "PK\x03\x04");
  tree.Write("DEFAULT.DIZ", "No description\r\n");
  tree.Write("README.TXT", "text\n");
  // Registered after Tree() has first run, so at exit this handler comes before the static
  // pointer's own destructor and finds it still alive.
  std::atexit(RemoveTree);
  std::string problem;
  // The drives are configured before a current directory is chosen on them, and the short circuit
  // leaves problem with the message of the step that failed.
  if (!platform::file_system::ConfigureDrives(FuzzDriveTable(), problem) ||
      !platform::file_system::SetCurrentFromHost(tree.root(), problem)) {
    std::fprintf(stderr, "fuzz drives: %s\n", problem.c_str());
    std::abort();
  }
}

const std::string& FuzzTreeRoot() {
  return Tree()->root();
}

std::string FuzzDriveTable() {
  // D: lies inside C:, so "D:\SUB" and "C:\DL\SUB" name the same host directory.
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
  // Through the sanitizers' report channel, which stays open when the
  // fuzzer closes stderr for a target that prints.
  std::string message = std::string("property failed: ") + condition + " (" + file + ":" + std::to_string(line) + ")";
  if (!about.empty()) {
    message += "\nabout: \"";
    // Unsigned, so that byte 0xe9 prints as "\xe9" and is not sign-extended to more digits. Quotes
    // and backslashes are escaped too, which keeps the quoted text unambiguous.
    for (unsigned char c : about) {
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
        message.push_back(static_cast<char>(c));
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
        message += escaped;
      }
    }
    message += "\"";
  }
  __sanitizer_report_error_summary(message.c_str());
  std::abort();
}

int LowestFreeDescriptor() {
  // POSIX open returns the lowest unused number, and closing it at once leaves the descriptor
  // table as it was.
  int fd = open("/dev/null", O_RDONLY);
  close(fd);
  return fd;
}

}  // namespace fuzzing
