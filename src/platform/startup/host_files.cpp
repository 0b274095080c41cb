#include "platform/startup/host_files.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/file_system/host_names.h"

namespace platform::startup {

bool ReadWholeHostFile(const std::string& path, std::string& bytes, std::string& problem) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    problem = path + ": " + std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(file, buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      problem = path + ": " + std::strerror(errno);
      close(file);
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(file);
  return true;
}

bool ReplaceHostFile(const std::string& path, std::string_view bytes, std::string& problem, bool durable) {
  const std::string fresh = path + ".new";
  const int file = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (file < 0) {
    problem = fresh + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(file, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      problem = fresh + ": " + std::strerror(put < 0 ? errno : ENOSPC);
      close(file);
      unlink(fresh.c_str());
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  // Flushed before the rename and the folder after it: a power cut leaves
  // the old file or the new one, never an empty one.
  const bool flushed = !durable || fsync(file) == 0;
  if (close(file) != 0 || !flushed || rename(fresh.c_str(), path.c_str()) != 0) {
    problem = path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (!durable) return true;
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);
    close(directory);
  }
  return true;
}

std::string AbsoluteHostPath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

std::string HostPathOfDosPath(std::string_view dosPath) {
  file_system::DosPath canonical;
  std::string host;
  if (file_system::CanonicalizePath(dosPath, canonical) != kNoError ||
      file_system::ResolveExisting(canonical, host) != kNoError)
    return {};
  return host;
}

std::string MakeRunDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/lumvek-areas-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return {};
  // Others may pass through to a folder of their own in it (an area run
  // as its listing's owner), not look in.
  if (chmod(pattern.c_str(), 0711) != 0) {
    rmdir(pattern.c_str());
    return {};
  }
  return pattern;
}

void RemoveRunDirectory(const std::string& path) {
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

bool IsHostFile(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool MakeHostDirectory(const std::string& path, unsigned mode) {
  struct stat info;
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ||
         (errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool RemoveHostFile(const std::string& path) {
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

unsigned CoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace platform::startup
