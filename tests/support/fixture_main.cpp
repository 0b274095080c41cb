// lumvek-fixture: the test archives from the command line, so that scripts
// make exactly what the tests make.
//
//   lumvek-fixture [--date 'YYYY-MM-DD HH:MM:SS'] lzh|zip|arj|arc OUT NAME=FILE...
//   lumvek-fixture sfx zip|arj|lzh IN OUT
//
// NAME is the member's name in the archive, FILE the host file its bytes
// come from; every member gets the date (default 1994-03-01 12:00:00 UTC).
// zip, arj and arc archives are made by those tools.
#include <cstdio>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/test_tree.h"

namespace {

using testing_support::ArchiveMember;
using testing_support::DosStamp;

int Usage() {
  std::fputs(
      "usage: lumvek-fixture [--date 'YYYY-MM-DD HH:MM:SS'] lzh|zip|arj|arc OUT NAME=FILE...\n"
      "       lumvek-fixture sfx zip|arj|lzh IN OUT\n",
      stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "lumvek-fixture: %s\n", message.c_str());
  return 1;
}

bool ReadMember(const std::string& argument, ArchiveMember& member) {
  std::size_t equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  member.name = argument.substr(0, equals);
  std::string path = argument.substr(equals + 1);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  member.bytes = testing_support::ReadHostFile(path);
  return true;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int MakeSelfExtractor(const std::vector<std::string>& words) {
  if (words.size() != 4) return Usage();
  testing_support::SelfExtractorKind kind;
  if (words[1] == "zip") {
    kind = testing_support::SelfExtractorKind::Zip;
  } else if (words[1] == "arj") {
    kind = testing_support::SelfExtractorKind::Arj;
  } else if (words[1] == "lzh") {
    kind = testing_support::SelfExtractorKind::Lzh;
  } else {
    return Usage();
  }
  std::string archive = testing_support::ReadHostFile(words[2]);
  if (archive.empty()) return Fail("cannot read " + words[2]);
  if (!testing_support::WriteHostFile(words[3], testing_support::WrapSelfExtractor(kind, archive))) {
    return Fail("cannot write " + words[3]);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  DosStamp stamp;
  if (words.size() >= 2 && words[0] == "--date") {
    auto parsed = testing_support::ParseDosStamp(words[1]);
    if (!parsed) return Fail("not a date: " + words[1]);
    stamp = *parsed;
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return Usage();
  if (words[0] == "sfx") return MakeSelfExtractor(words);
  if (words.size() < 3) return Usage();

  std::vector<ArchiveMember> members;
  for (std::size_t i = 2; i < words.size(); ++i) {
    ArchiveMember member;
    if (!ReadMember(words[i], member)) return Fail("not NAME=FILE with a readable FILE: " + words[i]);
    members.push_back(member);
  }
  const std::string& output = words[1];
  std::string archive;
  if (words[0] == "lzh") {
    archive = testing_support::MakeLzhArchive(members, stamp);
  } else {
    testing_support::ToolArchiveKind kind;
    if (words[0] == "zip") {
      kind = testing_support::ToolArchiveKind::Zip;
    } else if (words[0] == "arj") {
      kind = testing_support::ToolArchiveKind::Arj;
    } else if (words[0] == "arc") {
      kind = testing_support::ToolArchiveKind::Arc;
    } else {
      return Usage();
    }
    auto made = testing_support::MakeToolArchive(kind, members, stamp, BaseName(output));
    if (!made.ok) return Fail(made.error);
    archive = made.bytes;
  }
  if (!testing_support::WriteHostFile(output, archive)) return Fail("cannot write " + output);
  return 0;
}
