// Processes seen from outside a run, as the host's /proc shows them: how a
// test finds an extractor the run started, whichever sandbox it runs in
// (inside one, the extractor's own idea of its pid means nothing outside).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testing_support {

// The processes below `root` (its children, theirs, ...) whose command
// line, its words joined by blanks, holds `part`.
std::vector<pid_t> DescendantsRunning(pid_t root, const std::string& part);

// Waits for such a process, looking every 10 ms for up to 30 s; 0 when
// none came.
pid_t AwaitDescendant(pid_t root, const std::string& part);

// Any process of the host whose command line holds `part`.
std::vector<pid_t> ProcessesRunning(const std::string& part);

// Whether the process is gone or a zombie, looked at for up to 5 s (a
// signal takes a moment to land).
bool IsGoneOrZombie(pid_t pid);

// Starts a watcher process that waits for `path` to exist (up to 30 s),
// then sends `signal` to `target`; the returned pid is the test's to wait
// for. How a test signals a program from outside once its child has got
// to a point, without a timed wait.
pid_t SignalWhenFileAppears(const std::string& path, pid_t target, int signal);

// The same once a descendant of `target` whose command line holds `part`
// runs: for a child whose files the test cannot see (run as root, it
// writes as nobody in a folder of its own).
pid_t SignalWhenDescendantRuns(const std::string& part, pid_t target, int signal);

}  // namespace testing_support
