// Small helpers of the file system view: ASCII upper case (DOS folds no
// other byte), splitting, host paths and the wildcard test.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace platform::file_system {

inline char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}

inline bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// The pieces of a text between separators, empty ones included ("" is one
// empty piece).
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    if (end == text.size()) return pieces;
    start = end + 1;
  }
}

// The host path with every link resolved; false when it does not exist.
inline bool RealHostPath(const std::string& hostPath, std::string& real) {
  char* resolved = realpath(hostPath.c_str(), nullptr);
  if (resolved == nullptr) return false;
  real = resolved;
  std::free(resolved);
  return true;
}

inline std::string JoinHostPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

inline std::string HostParent(const std::string& hostPath) {
  std::size_t slash = hostPath.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : hostPath.substr(0, slash);
}

inline std::string HostBaseName(const std::string& hostPath) {
  return hostPath.substr(hostPath.rfind('/') + 1);
}

// The canonical host path lies at or below the canonical root.
inline bool IsAtOrBelow(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace platform::file_system
