// The two ways a run may confine its extractors, for suites that run
// every case in both: the sandbox of namespaces, and the fallback the
// run takes where the kernel refuses them (forced with
// LUMVEK_SANDBOX=fallback).
#pragma once

#include <string>

#include "support/test_tree.h"

namespace testing_support {

enum class SandboxMode { Namespaces, Fallback };

inline std::string SandboxModeName(SandboxMode mode) {
  return mode == SandboxMode::Namespaces ? "Namespaces" : "Fallback";
}

// The LUMVEK_SANDBOX value that makes a run take the mode: "require" for
// the sandbox (so that a sandbox that cannot start fails the run rather
// than passing in the fallback), "fallback" for the fallback.
inline std::string SandboxSetting(SandboxMode mode) {
  return mode == SandboxMode::Namespaces ? "require" : "fallback";
}

// Whether the sandbox runs on this machine, as the binary's --version says.
inline bool SandboxRunsHere(const std::string& binary) {
  static const bool runs = [&binary] {
    TempTree tree;
    return RunProcess(binary, {"--version"}, tree.root(), {{"LUMVEK_SANDBOX", ""}})
               .out.find("Extractor sandbox: namespaces") != std::string::npos;
  }();
  return runs;
}

// The mode a run of the binary takes in this test's environment, as its
// --version names it ("namespaces" or "fallback"): the closing line ends
// with " (sandbox: <mode>)".
inline std::string ModeOfRuns(const std::string& binary) {
  static const std::string mode = [&binary] {
    TempTree tree;
    const std::string out = RunProcess(binary, {"--version"}, tree.root(), {}).out;
    const std::string mark = "Extractor sandbox: ";
    const std::size_t at = out.find(mark);
    return at == std::string::npos ? std::string()
                                   : out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
  }();
  return mode;
}

// A run's stderr without the one warning of a host that refuses the
// sandbox (a chroot, a container, a kernel without user namespaces), for
// the tests of other messages, which leave the mode to the host.
inline std::string WithoutSandboxWarning(std::string err) {
  const std::string mark = "LUMVEK: warning: the extractors' sandbox cannot start (";
  const std::size_t at = err.rfind(mark, 0) == 0 ? 0 : err.find("\n" + mark);
  if (at == std::string::npos) return err;
  const std::size_t start = at == 0 ? 0 : at + 1;
  const std::size_t end = err.find('\n', start);
  err.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
  return err;
}

}  // namespace testing_support
