#include "support/test_tree.h"

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testing_support {

namespace {

// Lets remove_all delete a tree in which a test took permissions away, since entries of a
// directory without write permission cannot be removed.
void MakeWritable(const std::filesystem::path& root) {
  std::error_code ignored;
  // The root comes first, as the iterator could not open it otherwise. In the loop a directory
  // likewise gets its permissions before the increment steps into it.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions follows a link, which could alter a file outside the tree.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
}

}  // namespace

TempTree::TempTree() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lvtest.XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a buffer that can be changed
  // and ends with a NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // With links in TMPDIR resolved, the root agrees with what a child started there gets from
  // getcwd.
  root_ = std::filesystem::canonical(buffer.data()).string();
}

TempTree::~TempTree() {
  // Must come before the removal. Errors of both steps are dropped, so a tree that resists is left
  // behind without failing the test.
  MakeWritable(root_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

std::string TempTree::Write(const std::string& relative, const std::string& content) {
  std::string path = Path(relative);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps line ends as given, and an existing file is replaced. The stream closes on
  // return, so a program started next sees the whole content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  return path;
}

std::string TempTree::MakeDirectory(const std::string& relative) {
  std::string path = Path(relative);
  std::filesystem::create_directories(path);
  return path;
}

std::string TempTree::Read(const std::string& relative) const {
  return ReadHostFile(Path(relative));
}

bool TempTree::Exists(const std::string& relative) const {
  struct stat info;
  // lstat looks at the link itself, so a link whose target is missing still exists.
  return lstat(Path(relative).c_str(), &info) == 0;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Copies up to the end of the stream instead of asking for the size first, because files in
  // /proc report a size of 0.
  text << in.rdbuf();
  return text.str();
}

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    // Only the first equals sign divides, so "A=b=c" is the variable A with the value "b=c".
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // A run keeps no results in the user's own store, and one run's results
  // never answer another test's: a test that means the store names it.
  merged["LUMVEK_CACHE"] = "off";
  // Applied after the default above, so a caller can replace LUMVEK_CACHE or, with an empty value,
  // remove it.
  for (const auto& [name, value] : environment) {
    if (value.empty()) {
      merged.erase(name);
    } else {
      merged[name] = value;
    }
  }
  std::vector<std::string> envTexts;
  for (const auto& [name, value] : merged) envTexts.push_back(name + "=" + value);
  return envTexts;
}

// The null-ended pointer vector exec takes, into texts that outlive it.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The pointers lead into the strings' own buffers, so `texts` must not be changed while they are
  // in use.
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int ExitCodeOf(int status) {
  // A death by signal is reported as shells do it: SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a user that is neither owner nor group may run the program:
// every folder on its way lets others through.
bool OthersMayRun(const std::string& program) {
  struct stat info;
  if (stat(program.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  for (std::size_t slash = program.find('/', 1); slash != std::string::npos; slash = program.find('/', slash + 1)) {
    if (stat(program.substr(0, slash).c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// The program where another user may run it: itself, or, from a checkout
// out of their reach (under a home of mode 0700), a copy with the
// extractor files it finds beside it, in a folder they may enter; made
// once per test process.
std::string ProgramForOthers(const std::string& program) {
  static std::map<std::string, std::string> copies;
  static TempTree place;
  if (program.empty() || program[0] != '/' || OthersMayRun(program)) return program;
  const auto known = copies.find(program);
  if (known != copies.end()) return known->second;
  const std::filesystem::path from(program);
  const std::string folder = place.MakeDirectory(std::to_string(copies.size()));
  std::error_code error;
  std::filesystem::permissions(place.root(), std::filesystem::perms(0755), error);
  std::filesystem::permissions(folder, std::filesystem::perms(0755), error);
  const std::string copy = folder + "/" + from.filename().string();
  std::filesystem::copy_file(from, copy, error);
  const std::filesystem::path extractors = from.parent_path() / "extractors";
  if (!error && std::filesystem::is_directory(extractors)) {
    std::filesystem::copy(extractors, folder + "/extractors", std::filesystem::copy_options::recursive, error);
  }
  if (error) return program;
  copies[program] = copy;
  return copy;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::map<std::string, std::string>& environment) {
  std::vector<std::string> envTexts = MergedEnvironment(environment);
  std::vector<char*> envp = Pointers(envTexts);
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(argvTexts);

  TempTree capture;
  std::string outPath = capture.Path("out");
  std::string errPath = capture.Path("err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The directory changes before the program is executed, so a relative `program` is looked up
  // from `directory`.
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());

  ProcessResult result;
  pid_t pid = 0;
  // When the program cannot be started, exitCode stays at -1 and both outputs are empty. The form
  // with options gives 127 for a failed exec instead.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    pid_t ended = -1;
    do {
      ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    // A wait that fails for good leaves the exit code at -1 rather than
    // spinning.
    if (ended == pid) result.exitCode = ExitCodeOf(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadHostFile(outPath);
  result.err = ReadHostFile(errPath);
  return result;
}

std::string StandardErrorPath(const std::string& outPath) {
  return outPath.substr(0, outPath.rfind('/') + 1) + "err";
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory, const std::map<std::string, std::string>& environment,
                         const ProcessOptions& options) {
  const std::string run = options.userId >= 0 ? ProgramForOthers(program) : program;
  std::vector<std::string> envTexts = MergedEnvironment(environment);
  std::vector<char*> envp = Pointers(envTexts);
  std::vector<std::string> argvTexts{run};
  argvTexts.insert(argvTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = Pointers(argvTexts);

  TempTree capture;
  const std::string outPath = capture.Path("out");
  const std::string errPath = StandardErrorPath(outPath);
  ProcessResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only plain system calls from here to the exec.
    setpgid(0, 0);
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(options.stderrIntoStdout ? out : err, 2) < 0) {
      _exit(127);
    }
    // The capture files are open; the user changes before the directory.
    if (options.userId >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.userId)) != 0 ||
                                setuid(static_cast<uid_t>(options.userId)) != 0)) {
      _exit(126);
    }
    if (chdir(directory.c_str()) != 0) _exit(127);
    execve(run.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) return result;
  setpgid(pid, pid);  // whichever of the two runs first
  if (options.whileRunning) options.whileRunning(pid, outPath);
  int status = 0;
  pid_t ended = -1;
  do {
    ended = waitpid(pid, &status, 0);
  } while (ended < 0 && errno == EINTR);
  if (ended == pid) result.exitCode = ExitCodeOf(status);
  result.out = ReadHostFile(outPath);
  result.err = ReadHostFile(errPath);
  return result;
}

}  // namespace testing_support
