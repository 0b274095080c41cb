// Real temporary directory trees for the tests, and a way to run the real
// binary in one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory below TMPDIR (or /tmp), removed with everything in it
// when the object goes.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  // The host path of a relative path inside the tree.
  std::string Path(const std::string& relative) const;
  // Writes a file (making its directories); returns its host path.
  std::string Write(const std::string& relative, const std::string& content);
  std::string MakeDirectory(const std::string& relative);
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string root_;
};

// Reads a whole host file; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program with arguments in a directory, with the environment of the
// test process changed by `environment` (an empty value removes the
// variable; LUMVEK_CACHE is "off" unless `environment` names it), stdin
// from /dev/null, and captures its output.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::map<std::string, std::string>& environment = {});

// What a run of RunProcess may have besides its arguments.
struct ProcessOptions {
  // RLIMIT_FSIZE of the child in bytes; 0 leaves the limit as it is.
  unsigned long long fileSizeLimit = 0;
  // Run as this user and group (root only); -1 keeps the test's own. A
  // program out of that user's reach (a checkout under a home of mode
  // 0700) is run from a copy that it may reach, with the extractor files
  // beside it.
  int userId = -1;
  // Called while the child runs, with its pid (the leader of a process
  // group of its own) and the host path its stdout goes to (its stderr goes
  // to StandardErrorPath of it); the child is waited for once it returns.
  std::function<void(int pid, const std::string& outPath)> whileRunning;
  // stderr into the file stdout goes to, on the same open file (a shell's
  // ">log 2>&1"): `out` holds both, in the order they were written.
  bool stderrIntoStdout = false;
};

// Where the stderr of a RunProcess child goes, from where its stdout goes.
std::string StandardErrorPath(const std::string& outPath);

// RunProcess with the options: the child is forked and leads a process
// group of its own.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::map<std::string, std::string>& environment,
                         const ProcessOptions& options);

}  // namespace testing_support
