// Linked into the test binaries of the child rooms: their tests look at
// what a child does on the host itself, so they run in the fallback, the
// program's own start; the sandbox's own tests switch to it and back. The
// ranking of descriptions is handed down as the program does before it
// starts an extractor.
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/description_ranking.h"
#include "platform/sandbox/sandbox_helper.h"

namespace {

class FallbackByDefault : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LUMVEK_SANDBOX", "fallback", 1);
    platform::sandbox::StopSandbox();
    archive::HandDownDescriptionRanking();
  }
};
[[maybe_unused]] ::testing::Environment* const kFallbackByDefault =
    ::testing::AddGlobalTestEnvironment(new FallbackByDefault);

}  // namespace
