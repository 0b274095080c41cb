#include "platform/file_system/alias_names.h"

#include "platform/file_system/host_names.h"

namespace platform::file_system {

bool IsAliasOfHostName(std::string_view dosPath, std::string& hostName) {
  DosPath path;
  std::string hostPath;
  if (CanonicalizePath(dosPath, path) != kNoError || ResolveExisting(path, hostPath) != kNoError) return false;
  const std::size_t slash = hostPath.rfind('/');
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty() || IsValidShortName(name)) return false;
  hostName = name;
  return true;
}

}  // namespace platform::file_system
