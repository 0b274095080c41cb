/*
 * Writes one shell script and four extractor files whose tool line names it, so whichever
 * extractor a run picks, the same script runs. What the script leaves behind is then looked for in
 * /proc by a word of its command line, once with ProcessesWithWord or repeatedly with
 * AwaitProcessesWithWord. A test should therefore give such processes a word that no other process
 * on the host uses.
 */
#include "support/stand_in.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_support {

std::string WriteStandInExtractors(TempTree& tree, const std::string& folder, const std::string& body) {
  const std::string script = tree.Write(folder + "/STANDIN.SH", "#!/bin/sh\n" + body);
  chmod(script.c_str(), 0755);
  for (const char* name : {"PKUNZIP.EXE", "ARJ.EXE", "LHA.EXE", "ARC.EXE"}) {
    const std::string file = tree.Write(folder + "/" + name, "#!/bin/false LUMVEK extractor file\ntool " + script +
                                                                 "\narguments {archive} {patterns}\n");
    chmod(file.c_str(), 0755);
  }
  return tree.Path(folder);
}

std::string ZipLookingFile(const std::string& marker) {
  // The marker stands on a line of its own after 160 filler bytes; with the marker "A" the file
  // has 4 + 160 + 3 = 167 bytes.
  return std::string("PK\x03\x04", 4) + std::string(160, 'p') + "\n" + marker + "\n";
}

std::vector<int> ProcessesWithWord(const std::string& word) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string status = ReadHostFile(entry.path().string() + "/status");
    if (status.find("\nState:\tZ") != std::string::npos) continue;
    const std::string line = ReadHostFile(entry.path().string() + "/cmdline");
    std::size_t at = 0;
    while (at < line.size()) {
      const std::size_t end = line.find('\0', at);
      // Whole words are compared: in "sleep", "77" the word "77" matches and "7" does not. One
      // match is enough, so a pid is listed once even when the word occurs twice.
      if (line.compare(at, end == std::string::npos ? std::string::npos : end - at, word) == 0) {
        found.push_back(std::stoi(name));
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return found;
}

bool AwaitProcessesWithWord(const std::string& word, std::size_t count) {
  // The steady clock keeps a change of the host's time from shortening or stretching the wait.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // More processes than `count` satisfy the wait too, and a count of 0 is met at once.
  while (ProcessesWithWord(word).size() < count) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testing_support
