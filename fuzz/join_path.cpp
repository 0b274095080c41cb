// JoinPath over arbitrary directories and names: the result is a full path
// in canonical form, ends in the name (its name and extension when it has
// a dot or a colon), and below an absolute directory it is that directory's
// expansion with the name after it.
#include <string>
#include <string_view>

#include "fs/path_helpers.h"
#include "fuzz_drive.h"
#include "listing/text_format.h"
#include "path_checks.h"

namespace {

// The name as JoinPath takes it, or empty when it is not one plain
// component.
std::string PlainName(std::string_view name) {
  listing::PathText file = listing::Trim(listing::PathText(name));
  if (file.contains('.') || file.contains(':')) file = fs::NameAndExtension(file);
  std::string upper;
  for (char c : file.view()) upper.push_back(fuzzing::UpperAscii(c));
  if (!upper.empty() && upper.front() == '\\') upper.erase(0, 1);
  if (upper.empty() || upper == "." || upper == ".." || upper.find('\\') != std::string::npos) return {};
  return upper;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  fuzzing::PickCurrentDirectory(input.Byte());
  std::string directory(input.Part(120));
  std::string name(input.Part(120));

  listing::PathText joined = fs::JoinPath(directory, name);
  fuzzing::CheckCanonicalPath(joined);

  // A directory and name that do not fit in 79 characters together are
  // cut, as every path is; only a join that fits must keep the name.
  std::string plain = PlainName(name);
  listing::Text base = listing::Trim(fs::DirectoryOf(directory));
  if (plain.empty() || directory.size() >= 79 || base.size() + 1 + plain.size() > 79) return 0;
  if (fs::ExpandPath(base).size() + 1 + plain.size() > 78) return 0;
  std::string_view view = joined.view();
  FUZZ_CHECK(view.size() > plain.size() && view.substr(view.size() - plain.size()) == plain &&
             view[view.size() - plain.size() - 1] == '\\');

  if (base.size() >= 3 && base[1] == ':' && base[2] == '\\') {
    std::string expected(fs::ExpandPath(base).view());
    if (expected.back() != '\\') expected.push_back('\\');
    expected += plain;
    FUZZ_CHECK(joined == expected);
  }
  return 0;
}
