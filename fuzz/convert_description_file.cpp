// ConvertDescriptionFile over arbitrary bytes, once or many times over (so
// that line ends fall across reads): the copy holds no lone CR or LF, every
// LF became CR LF, every CR of the source is gone and every other byte is
// kept in its order; the source is deleted and the answer is 0. A source
// outside the work directory is refused.
#include <string>
#include <string_view>

#include "archive/description_extraction.h"
#include "fs/work_directory.h"
#include "fuzz_drive.h"

namespace {

std::string Converted(std::string_view bytes) {
  std::string copy;
  for (char c : bytes) {
    if (c == '\n') {
      copy += "\r\n";
    } else if (c != '\r') {
      copy.push_back(c);
    }
  }
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  fuzzing::WriteFuzzFile("$$FM$$/KEEP.TMP", "");
  fs::WorkDirPath = "C:\\$$FM$$";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  std::size_t copies = 1 + input.Byte() % 32;
  std::string source;
  for (std::size_t i = 0; i < copies; ++i) source += input.Rest();
  fuzzing::WriteFuzzFile("$$FM$$/SOURCE.DIZ", source);

  FUZZ_CHECK(archive::ConvertDescriptionFile("C:\\$$FM$$\\SOURCE.DIZ", "C:\\$$FM$$\\COPY.TXT") == 0);
  FUZZ_CHECK(!fuzzing::FuzzFileExists("$$FM$$/SOURCE.DIZ"));
  std::string copy = fuzzing::ReadFuzzFile("$$FM$$/COPY.TXT");
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] == '\r') FUZZ_CHECK(i + 1 < copy.size() && copy[i + 1] == '\n');
    if (copy[i] == '\n') FUZZ_CHECK(i > 0 && copy[i - 1] == '\r');
  }
  FUZZ_CHECK(copy == Converted(source));

  // A description outside the work directory is never read: refused, kept,
  // and no copy is made.
  fuzzing::WriteFuzzFile("UPLOADS/SOURCE.DIZ", source);
  FUZZ_CHECK(archive::ConvertDescriptionFile("C:\\UPLOADS\\SOURCE.DIZ", "C:\\$$FM$$\\OTHER.TXT") != 0);
  FUZZ_CHECK(fuzzing::FuzzFileExists("UPLOADS/SOURCE.DIZ") && !fuzzing::FuzzFileExists("$$FM$$/OTHER.TXT"));
  return 0;
}
