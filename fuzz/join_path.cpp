// JoinPath over arbitrary directories and names: the result is a full path
// in canonical form, ends in the name (its name and extension when it has
// a dot or a colon), and below an absolute directory it is that directory's
// expansion with the name after it.
#include <string>
#include <string_view>

#include "dos_path/path_helpers.h"
#include "fuzz_drive.h"
#include "path_checks.h"
#include "text/text_format.h"

namespace {

// The name as JoinPath takes it, or empty when it is not one plain
// component.
std::string PlainName(std::string_view name) {
  text::PathText file = text::Trim(text::PathText(name));
  if (file.contains('.') || file.contains(':')) file = dos_path::NameAndExtension(file);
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

  text::PathText joined = dos_path::JoinPath(directory, name);
  fuzzing::CheckCanonicalPath(joined);

  // A directory and name that do not fit in 79 characters together are
  // cut, as every path is; only a join that fits must keep the name.
  std::string plain = PlainName(name);
  text::Text base = text::Trim(dos_path::DirectoryOf(directory));
  if (plain.empty() || directory.size() >= 79 || base.size() + 1 + plain.size() > 79) return 0;
  if (dos_path::ExpandPath(base).size() + 1 + plain.size() > 78) return 0;
  std::string_view view = joined.view();
  FUZZ_CHECK(view.size() > plain.size() && view.substr(view.size() - plain.size()) == plain &&
             view[view.size() - plain.size() - 1] == '\\');

  if (base.size() >= 3 && base[1] == ':' && base[2] == '\\') {
    std::string expected(dos_path::ExpandPath(base).view());
    if (expected.back() != '\\') expected.push_back('\\');
    expected += plain;
    FUZZ_CHECK(joined == expected);
  }
  return 0;
}
