// The Linux-style options in front of the DOS words.
#include "areas/host_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace areas {
namespace {

bool Read(std::vector<std::string> words, HostOptions& options, std::string& problem) {
  words.insert(words.begin(), "lumvek");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  options = HostOptions{};
  return ReadHostOptions(static_cast<int>(words.size()), argv.data(), options, problem);
}

TEST(HostOptionsTest, TakesTheOptionsUpToTheFirstDosWord) {
  HostOptions options;
  std::string problem;
  ASSERT_TRUE(Read({"--report", "r.json", "/t", "--report", "x"}, options, problem)) << problem;
  EXPECT_EQ(options.reportFile, "r.json");
  EXPECT_EQ(options.firstDosWord, 3);
  ASSERT_TRUE(Read({"--jobs", "4", "--areas", "bbs.toml", "--report", "r.json"}, options, problem)) << problem;
  EXPECT_EQ(options.areasFile, "bbs.toml");
  EXPECT_EQ(options.areasAtOnce, 4u);
  ASSERT_TRUE(Read({"--areas", "bbs.toml", "--watch", "--report", "r.json"}, options, problem)) << problem;
  EXPECT_TRUE(options.watch);
  EXPECT_EQ(options.reportFile, "r.json");
  ASSERT_TRUE(Read({"--listing-part", "middle:/run/a:b/listing.part", "/t"}, options, problem)) << problem;
  EXPECT_EQ(options.listingPart, run_state::ListingPart::Middle);
  EXPECT_EQ(options.partFile, "/run/a:b/listing.part");
  ASSERT_TRUE(Read({"--listing-part", "whole", "/t"}, options, problem)) << problem;
  EXPECT_EQ(options.listingPart, run_state::ListingPart::Whole);
  ASSERT_TRUE(Read({"/o", "--report", "r.json"}, options, problem));
  EXPECT_EQ(options.reportFile, "");
  EXPECT_EQ(options.firstDosWord, 1);
}

TEST(HostOptionsTest, ABadOrMissingValueIsAProblem) {
  const std::vector<std::vector<std::string>> cases = {
      {"--report"},
      {"--areas", ""},
      {"--areas", "a", "--jobs", "0"},
      {"--areas", "a", "--jobs", "257"},
      {"--areas", "a", "--jobs", "4x"},
      {"--jobs", "4", "/t"},
      {"--areas", "a", "/t"},
      {"--watch", "--report", "r.json"},
      {"--areas", "a", "--watch", "/t"},
      {"--listing-part", "first"},
      {"--listing-part", "last:relative/part"},
      {"--listing-part", "whole:/x"},
      {"--listing-part", "sideways:/x"},
      {"--areas", "a", "--listing-part", "whole"},
  };
  for (const auto& words : cases) {
    SCOPED_TRACE(words.back());
    HostOptions options;
    std::string problem;
    EXPECT_FALSE(Read(words, options, problem));
    EXPECT_FALSE(problem.empty());
  }
}

}  // namespace
}  // namespace areas
