// One packet, with at most one descriptor beside it (SCM_RIGHTS), over the
// sandbox's SOCK_SEQPACKET socket pair: how the program and the helper
// both send and read their requests and reports.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace platform::sandbox {

// Sends `parts` as one packet, and `descriptor` with it when it is not -1;
// a send cut by a signal is tried again. The bytes sent, or -1.
ssize_t SendPacket(int socket, const iovec* parts, std::size_t count, int descriptor);

// Reads one packet into `part`. `descriptor` is the first descriptor sent
// with it (-1 when none); any more are closed. A read cut by a signal is
// tried again while `retryAfterSignal` (when given) says so. The bytes
// read, 0 when the other end has gone, or -1.
ssize_t ReceivePacket(int socket, iovec part, int& descriptor, bool (*retryAfterSignal)() = nullptr);

}  // namespace platform::sandbox
