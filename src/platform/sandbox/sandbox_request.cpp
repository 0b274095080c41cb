#include "platform/sandbox/sandbox_request.h"

#include <cstring>

namespace platform::sandbox {

bool ReadRequestHead(const char* packet, std::size_t length, SandboxRequestHead& head) {
  if (length < sizeof(head)) return false;
  std::memcpy(&head, packet, sizeof(head));
  return true;
}

bool SplitStartTexts(const SandboxRequestHead& head, char* texts, std::size_t length, std::vector<char*>& words) {
  words.clear();
  const std::size_t wanted = std::size_t{head.words} + (head.hasArchive != 0 ? 1 : 0);
  // The last byte is looked at first, so that every word read ends inside
  // the texts.
  if (head.words < 2 || length == 0 || texts[length - 1] != '\0' || wanted > length) return false;
  for (std::size_t at = 0; at < length; at += std::strlen(texts + at) + 1) words.push_back(texts + at);
  if (words.size() == wanted) return true;
  words.clear();
  return false;
}

}  // namespace platform::sandbox
