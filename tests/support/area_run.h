// A file area on a drive of its own, and the real binary run in it: what
// the end-to-end tests of the sysop's view share.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/sandbox_modes.h"
#include "support/test_tree.h"

namespace testing_support {

class AreaRun {
 public:
  AreaRun() { area_ = tree_.MakeDirectory("AREA"); }

  // The tree is drive C:, the clock fixed, the work directory in a private
  // directory of the run below the test's own temporary directory; stderr
  // without the warning of a host that refuses the sandbox.
  ProcessResult RunIn(const std::vector<std::string>& arguments, std::map<std::string, std::string> environment = {},
                      const std::string& directory = "") {
    ProcessResult result =
        RunProcess(LUMVEK_BINARY, arguments, directory.empty() ? area_ : directory, RunEnvironment(environment));
    result.err = WithoutSandboxWarning(result.err);
    return result;
  }
  // The same with the options of RunProcess, in the area.
  ProcessResult RunWith(const std::vector<std::string>& arguments, const ProcessOptions& options,
                        std::map<std::string, std::string> environment = {}) {
    ProcessResult result = RunProcess(LUMVEK_BINARY, arguments, area_, RunEnvironment(environment), options);
    result.out = WithoutSandboxWarning(result.out);
    result.err = WithoutSandboxWarning(result.err);
    return result;
  }
  std::map<std::string, std::string> RunEnvironment(std::map<std::string, std::string> environment) const {
    environment.emplace("LUMVEK_DRIVES", "C=" + tree_.root());
    environment.emplace("LUMVEK_CLOCK", "1994-03-07 21:05:00");
    environment.emplace("TMPDIR", temp_.root());
    environment.emplace("PKTMP", "");
    return environment;
  }

  // A ZIP made by zip with a one-line FILE_ID.DIZ and enough bytes for
  // the 80 the type is read from; its host path.
  std::string Zip(const std::string& relative, const std::string& description) {
    auto made = MakeToolArchive(ToolArchiveKind::Zip, {{"FILE_ID.DIZ", description + "\r\n"}, {"PAD.TXT", Padding()}});
    return made.ok ? tree_.Write(relative, made.bytes) : std::string();
  }

  static std::string Padding() {
    std::string text;
    std::uint32_t state = 2024;
    for (int i = 0; i < 200; ++i) {
      state = state * 1103515245u + 12345u;
      text += static_cast<char>('A' + (state >> 16) % 26);
    }
    return text;
  }

  TempTree tree_;
  TempTree temp_;
  std::string area_;
};

}  // namespace testing_support
