// Runs a program as a kernel with something missing would: a seccomp
// filter, set before the exec and inherited by every child, answers the
// calls the caller's rules pick. The tests use it to take Landlock or the
// sandbox's namespaces away from a real run.
#pragma once

#include <linux/filter.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_tree.h"

namespace testing_support {

// `program` with `arguments` in `directory`, the environment changed by
// `changes`, stdin from /dev/null, under the filter `rules`.
ProcessResult RunUnderFilter(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& directory, const std::map<std::string, std::string>& changes,
                             std::vector<sock_filter> rules);

// `program` as a kernel without Landlock would run it: the Landlock query
// answers ENOSYS, so its children run unconfined but for their own
// system-call filter.
ProcessResult RunWithoutLandlock(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& directory, const std::map<std::string, std::string>& changes);

}  // namespace testing_support
