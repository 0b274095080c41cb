#include "platform/child_start/child_wait.h"

#include <sys/wait.h>

#include <cerrno>

namespace platform::child_start {

int ReapChild(pid_t child, int flags) {
  int status = 0;
  while (waitpid(child, &status, flags) < 0) {
    if (errno != EINTR) return 0;
  }
  return status;
}

}  // namespace platform::child_start
