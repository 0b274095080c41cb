#include "platform/child_start/area_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::child_start {

namespace {

// The user's entry, when the id has one: name, home and groups.
void ReadUserEntry(AreaUser& user) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return;
  user.name = found->pw_name;
  user.home = found->pw_dir != nullptr ? found->pw_dir : "";
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (getgrouplist(found->pw_name, user.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (getgrouplist(found->pw_name, user.gid, groups.data(), &count) < 0) return;
  }
  user.groups.assign(groups.begin(), groups.begin() + count);
}

}  // namespace

bool RunsAsRoot() {
  return geteuid() == 0;
}

bool OwnerOfHostPath(const std::string& hostPath, AreaUser& user) {
  user = AreaUser{};
  struct stat info {};
  if (hostPath.empty() || stat(hostPath.c_str(), &info) != 0) return false;
  if (info.st_uid == 0) return true;
  user.change = true;
  user.uid = info.st_uid;
  user.gid = info.st_gid;
  ReadUserEntry(user);
  // Without a user entry (or with an entry whose groups leave it out), the
  // group of the file is the one group the area has.
  bool inGroups = false;
  for (unsigned group : user.groups) inGroups = inGroups || group == user.gid;
  if (!inGroups) user.groups.push_back(user.gid);
  return true;
}

bool MakeFolderFor(const std::string& path, const AreaUser& user) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if (user.change && chown(path.c_str(), user.uid, user.gid) != 0) return false;
  return true;
}

bool UserReaches(const std::string& path, const AreaUser& user) {
  if (!user.change) return true;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string folder = end == std::string::npos ? path : path.substr(0, end);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return false;
    bool inGroup = false;
    for (unsigned group : user.groups) inGroup = inGroup || group == info.st_gid;
    const mode_t allowed = info.st_uid == user.uid ? S_IXUSR : inGroup ? S_IXGRP : S_IXOTH;
    if ((info.st_mode & allowed) == 0) return false;
    if (end == std::string::npos) return true;
  }
}

}  // namespace platform::child_start
