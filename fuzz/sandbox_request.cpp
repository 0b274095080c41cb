// The sandbox helper's reading of a request over arbitrary bytes, sent as
// one packet over a real socket pair the way the program sends it: the
// packet arrives whole with the descriptor sent beside it; a packet
// shorter than a head has none; a start's texts are taken exactly when
// they end with a NUL and hold as many words as the head counts (at
// least the program's path and one argument, and the archive's name when
// it has one), and the words taken, each ended by its NUL, are the texts
// in order. The texts lie in a buffer of exactly their length, so a read
// past their end is a fault the sanitizer sees.
#include "platform/sandbox/sandbox_request.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_drive.h"
#include "platform/sandbox/sandbox_packets.h"

namespace {

using platform::sandbox::SandboxRequestHead;

int Sockets(int end) {
  static int ends[2] = {-1, -1};
  if (ends[0] < 0 && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  return ends[end];
}

// The packet as the helper reads it: the bytes and whether a descriptor
// came with them.
std::string Carried(const std::uint8_t* data, std::size_t size) {
  const int sent = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(sent >= 0);
  const iovec part{const_cast<std::uint8_t*>(data), size};
  FUZZ_CHECK(platform::sandbox::SendPacket(Sockets(0), &part, 1, sent) == static_cast<ssize_t>(size));
  close(sent);
  std::vector<char> buffer(platform::sandbox::kLargestSandboxRequest);
  int descriptor = -1;
  const ssize_t got = platform::sandbox::ReceivePacket(Sockets(1), {buffer.data(), buffer.size()}, descriptor);
  FUZZ_CHECK(got == static_cast<ssize_t>(size));
  FUZZ_CHECK(descriptor >= 0);
  close(descriptor);
  return std::string(buffer.data(), static_cast<std::size_t>(got));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty packet reads as the other end gone: the program sends none.
  if (size == 0) return 0;
  Sockets(0);  // made once, before the count of what is open
  const int lowest = fuzzing::LowestFreeDescriptor();
  const std::string packet = Carried(data, size);
  FUZZ_CHECK(packet == std::string(reinterpret_cast<const char*>(data), size));
  FUZZ_CHECK(fuzzing::LowestFreeDescriptor() == lowest);

  SandboxRequestHead head{};
  const bool headed = platform::sandbox::ReadRequestHead(packet.data(), packet.size(), head);
  FUZZ_CHECK(headed == (packet.size() >= sizeof(head)));
  if (!headed) return 0;
  FUZZ_CHECK(std::memcmp(&head, packet.data(), sizeof(head)) == 0);

  const std::size_t length = packet.size() - sizeof(head);
  const std::unique_ptr<char[]> texts(new char[length]);
  std::memcpy(texts.get(), packet.data() + sizeof(head), length);
  std::vector<char*> words;
  const bool taken = platform::sandbox::SplitStartTexts(head, texts.get(), length, words);

  const std::string original(packet.data() + sizeof(head), length);
  const std::size_t wanted = std::size_t{head.words} + (head.hasArchive != 0 ? 1 : 0);
  const bool wellFormed = head.words >= 2 && length > 0 && original.back() == '\0' &&
                          static_cast<std::size_t>(std::count(original.begin(), original.end(), '\0')) == wanted;
  FUZZ_CHECK_ABOUT(taken == wellFormed, original);
  if (!taken) {
    FUZZ_CHECK(words.empty());
    return 0;
  }
  FUZZ_CHECK(words.size() == wanted);
  std::string joined;
  for (const char* word : words) {
    FUZZ_CHECK(word >= texts.get() && word < texts.get() + length);
    joined += std::string(word) + '\0';
  }
  FUZZ_CHECK_ABOUT(joined == original, original);
  return 0;
}
