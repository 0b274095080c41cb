// How the sandbox's helper reads a request packet: its head, and for a
// start the NUL-ended words that follow it (see sandbox_protocol.h).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/sandbox/sandbox_protocol.h"

namespace platform::sandbox {

// The head of a packet of `length` bytes; false when it is shorter.
bool ReadRequestHead(const char* packet, std::size_t length, SandboxRequestHead& head);

// The words of a start request's texts, which follow its head: the
// program's path, its argument words and, when the head says it has an
// archive, the archive's name, each ended by a NUL, pointing into
// `texts`. False, with no word, unless the texts end with a NUL and hold
// exactly that many words, the program's path and at least one argument.
bool SplitStartTexts(const SandboxRequestHead& head, char* texts, std::size_t length, std::vector<char*>& words);

}  // namespace platform::sandbox
