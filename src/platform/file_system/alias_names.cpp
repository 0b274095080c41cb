#include "platform/file_system/alias_names.h"

#include "platform/file_system/host_names.h"

namespace platform::file_system {

bool IsAliasOfHostName(std::string_view dosPath, std::string& hostName) {
  // Every generated alias holds a tilde; a name without one is the host's
  // own, and needs no walk to the host to say so.
  const std::size_t lastSeparator = dosPath.find_last_of("\\:");
  const std::string_view name = lastSeparator == std::string_view::npos ? dosPath : dosPath.substr(lastSeparator + 1);
  if (name.find('~') == std::string_view::npos) return false;
  DosPath path;
  std::string hostPath;
  if (CanonicalizePath(dosPath, path) != kNoError || ResolveExisting(path, hostPath) != kNoError) return false;
  const std::size_t slash = hostPath.rfind('/');
  const std::string hostBase = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (hostBase.empty() || IsValidShortName(hostBase)) return false;
  hostName = hostBase;
  return true;
}

}  // namespace platform::file_system
