// A stand-in extractor for the clean-up's benchmark: it leaves N empty
// description files in the current directory, as a hostile or careless
// archive of empty *.DIZ members does, and nothing else.
//
//   empty_files short|long N [ARGS...]
//     short: E0000001.DIZ ... (8.3 names, shown as they are)
//     long:  "empty description 0000001.diz" ... (each shown under an alias)
//     ARGS (the archive and the patterns the runner passes) are ignored.
//
// Only the host's own C library: the benchmark runs where the sysop runs.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "short") != 0 && std::strcmp(argv[1], "long") != 0)) {
    std::fputs("usage: empty_files short|long N [ARGS...]\n", stderr);
    return 2;
  }
  const bool longNames = std::strcmp(argv[1], "long") == 0;
  const long count = std::strtol(argv[2], nullptr, 10);
  char name[64];
  for (long i = 1; i <= count; ++i) {
    std::snprintf(name, sizeof name, longNames ? "empty description %07ld.diz" : "E%07ld.DIZ", i);
    const int file = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return 1;
    close(file);
  }
  return 0;
}
