#include "platform/child_start/child_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The pipe's end the child waits on, closed from the signal handler once
// the wait has been interrupted often enough.
volatile sig_atomic_t Interrupts = 0;
volatile sig_atomic_t HeldEnd = -1;

void Interrupted(int) {
  Interrupts = Interrupts + 1;
  if (Interrupts == 3) close(HeldEnd);
}

// A signal that comes during the wait (no SA_RESTART, as the program's
// stop signals have) does not cut it short: the status is the child's own.
TEST(ReapChildTest, SignalsDuringTheWaitDoNotCutItShort) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[1]);
    char byte;
    while (read(ends[0], &byte, 1) != 0) {
    }
    _exit(7);
  }
  close(ends[0]);
  HeldEnd = ends[1];
  Interrupts = 0;
  struct sigaction noted {};
  struct sigaction previous {};
  noted.sa_handler = Interrupted;
  sigemptyset(&noted.sa_mask);
  sigaction(SIGALRM, &noted, &previous);
  const itimerval often{{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &often, nullptr);
  const int status = platform::child_start::ReapChild(child);
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(Interrupts, 3);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
