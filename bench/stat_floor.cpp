// The floor of a rebuild that finds every archive unchanged: read the
// area's directory and stat every entry in it, nothing else.
//
//   stat_floor DIRECTORY     prints the number of regular files seen
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: stat_floor DIRECTORY\n");
    return 2;
  }
  DIR* directory = opendir(argv[1]);
  if (directory == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const int folder = dirfd(directory);
  long files = 0;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) ++files;
  }
  closedir(directory);
  std::printf("%ld\n", files);
  return 0;
}
