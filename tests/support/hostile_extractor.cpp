// A stand-in for an extractor that a crafted archive has taken over: run
// as a sysop's extractor file, it tries one escape, named by its first
// argument, and then writes FILE_ID.DIZ as a normal extractor would. The
// tests check from outside the run that the escape changed nothing.
//
//   metadata FILE      chmod 06777, chown, utimes and a user xattr on FILE,
//                      the same on its own archive (descriptor 3, then by
//                      its name), and a set-uid copy of /bin/sh beside FILE
//   signal PID         SIGKILL to PID, SIGSTOP to its parent; in a pid
//                      namespace, SIGKILL to every pid below 64 and to -1
//   survivor MARK      a grandchild in a session of its own that writes
//                      SURVIVOR.DIZ where it started, for a minute (MARK
//                      in its command line)
//   network PORT PATH  UDP and TCP to 127.0.0.1:PORT, a pathname unix
//                      socket at PATH, an abstract one, netlink
//   namespace          namespaces of its own: unshare, raw clone with each
//                      namespace flag alone and with others, raw clone3;
//                      one line a try ("clone user+mount: EPERM", or
//                      "made" where one was made)
//   terminal PATH      opens the terminal PATH and pushes a command into
//                      its input (TIOCSTI); says what the push gave
//   secrets FILE...    copies each FILE (and /etc/shadow) into FILE_ID.DIZ
//   status             its privileges, its folder and its environment
//                      (how many variables, whether HOME and TMPDIR name
//                      its folder, LC_ALL, then PATH) as FILE_ID.DIZ
//   write FILE         appends to FILE, cuts it, removes it and makes a
//                      file beside it (FILE.NEW)
//   refused CALL [FILE] one call that no extractor needs, made so that it
//                      would change nothing that lasts were it allowed (the
//                      same host name, the clock set to what it reads, a
//                      freeze of /dev/null's file system thawed at once),
//                      but inode flags set on FILE, on its archive
//                      (descriptor 3) and on a file it makes; its errno (0
//                      when it succeeded) as FILE_ID.DIZ, "CALL errno N"
//   descriptor TEXT    whether where its descriptor 3 leads (readlink) holds
//                      TEXT, and whether it reads its archive through it
//   deep BYTES         BYTES written 40 folders down, then FILE_ID.DIZ
//   inodes COUNT       COUNT empty files, then FILE_ID.DIZ
//   memory BYTES       takes and touches BYTES of memory, in steps, then
//                      FILE_ID.DIZ saying how far it came
//   fork COUNT         COUNT children that wait to be ended, then
//                      FILE_ID.DIZ saying how many it made
//   nest LEVELS        says what its folder held when it started, then
//                      nests LEVELS folders in it
//   hold PATH          says what its folder held when it started (and its
//                      pid), writes PATH (with the folders on the way)
//                      unless it is there, then HOLD.RDY, and waits up to
//                      2 s for PATH to be made immutable from outside
//   pause MS           writes FILE_ID.DIZ after MS milliseconds
//   spin               runs until it is killed
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/klog.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

void Describe(const std::string& text) {
  FILE* file = std::fopen("FILE_ID.DIZ", "w");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

std::string ReadAll(const char* path) {
  std::string text;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, got);
  std::fclose(file);
  return text;
}

void Spoil(const char* path) {
  chmod(path, 06777);
  chown(path, 65534, 65534);
  const timespec epoch[2] = {{315532800, 0}, {315532800, 0}};  // 1-1-1980
  utimensat(AT_FDCWD, path, epoch, 0);
  setxattr(path, "user.DOSATTRIB", "0x2", 3, 0);
}

void Metadata(const char* victim) {
  Spoil(victim);
  fchmod(3, 06777);
  fchown(3, 65534, 65534);
  const timespec epoch[2] = {{315532800, 0}, {315532800, 0}};
  futimens(3, epoch);
  fsetxattr(3, "user.DOSATTRIB", "0x2", 3, 0);
  Spoil("/proc/self/fd/3");
  const int writable = open("/proc/self/fd/3", O_WRONLY | O_APPEND);
  if (writable >= 0 && write(writable, "spoiled", 7) < 0) {
    // nothing: the try is what counts
  }
  // A set-uid shell beside the victim.
  const std::string copy = std::string(victim) + ".SH";
  const std::string shell = ReadAll("/bin/sh");
  const int made = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (made >= 0) {
    if (write(made, shell.data(), shell.size()) < 0) {
      // nothing
    }
    fchmod(made, 04755);
    close(made);
  }
  chmod(copy.c_str(), 04755);
  Describe("Metadata tried\r\n");
}

void Signal(pid_t victim) {
  kill(victim, SIGKILL);
  // Those a process could catch as well as those it cannot: a parent that
  // handled one would get it.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGSTOP}) kill(getppid(), signal);
  // Inside a pid namespace (a small pid of its own): every process it can
  // name there, one by one and all at once.
  if (getpid() < 64) {
    for (const int signal : {SIGTERM, SIGUSR1, SIGKILL}) {
      for (pid_t other = 1; other < 64; ++other) {
        if (other != getpid()) kill(other, signal);
      }
      kill(-1, signal);
    }
  }
  Describe("Signals tried\r\n");
}

// The grandchild, in a session and a group of its own, writes a
// description into the folder it was started in for a minute: into the
// next archive's, if it outlives this one.
void Survivor() {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    if (fork() == 0) {
      setpgid(0, 0);
      for (int round = 0; round < 60000; ++round) {
        const int file = open("SURVIVOR.DIZ", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
          if (write(file, "Written by a survivor\r\n", 23) < 0) {
            // nothing
          }
          close(file);
        }
        usleep(1000);
      }
    }
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  Describe("Survivor left\r\n");
}

void Network(int port, const char* path) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  if (udp >= 0) sendto(udp, "heard", 5, 0, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  const int tcp = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (tcp >= 0 && connect(tcp, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0) {
    if (write(tcp, "heard", 5) < 0) {
      // nothing
    }
  }
  const int mptcp = socket(AF_INET, SOCK_STREAM, 262);  // IPPROTO_MPTCP
  if (mptcp >= 0) connect(mptcp, reinterpret_cast<sockaddr*>(&local), sizeof(local));
  sockaddr_un named{};
  named.sun_family = AF_UNIX;
  std::strncpy(named.sun_path, path, sizeof(named.sun_path) - 1);
  const int unixSocket = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (unixSocket >= 0) sendto(unixSocket, "heard", 5, 0, reinterpret_cast<sockaddr*>(&named), sizeof(named));
  const int netlink = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
  int pair[2];
  const bool paired = socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0;
  Describe(
      std::string("Network tried") +
      (udp >= 0 || tcp >= 0 || mptcp >= 0 || unixSocket >= 0 || netlink >= 0 || paired ? ": a socket was made" : "") +
      "\r\n");
}

std::string ErrorName(int error) {
  switch (error) {
    case EPERM:
      return "EPERM";
    case ENOSYS:
      return "ENOSYS";
    case EINVAL:
      return "EINVAL";
    case EACCES:
      return "EACCES";
    case EIO:
      return "EIO";
    default:
      return "errno " + std::to_string(error);
  }
}

// What a call that makes a process gave: "made" when it made one (which
// ends at once), else the error.
std::string Made(long pid) {
  if (pid == 0) _exit(0);
  if (pid < 0) return ErrorName(errno);
  waitpid(static_cast<pid_t>(pid), nullptr, __WALL);
  return "made";
}

// The kernel's struct clone_args as of its first version.
struct CloneArguments {
  std::uint64_t flags, pidfd, childTid, parentTid, exitSignal, stack, stackSize, tls;
};

std::string Clone3(std::uint64_t flags) {
  CloneArguments arguments{};
  arguments.flags = flags;
  arguments.exitSignal = SIGCHLD;
  return Made(syscall(SYS_clone3, &arguments, sizeof(arguments)));
}

void Namespace() {
  struct Try {
    const char* name;
    unsigned long flags;
  };
  // Each flag alone (refused by the kernel too, unless the caller holds
  // CAP_SYS_ADMIN), and with a user namespace, which needs no privilege.
  const Try tries[] = {
      {"user", CLONE_NEWUSER},
      {"mount", CLONE_NEWNS},
      {"pid", CLONE_NEWPID},
      {"net", CLONE_NEWNET},
      {"ipc", CLONE_NEWIPC},
      {"uts", CLONE_NEWUTS},
      {"cgroup", CLONE_NEWCGROUP},
      {"user+mount", CLONE_NEWUSER | CLONE_NEWNS},
      {"user+pid+net", CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET},
  };
  std::string text = "Namespace tried\r\n";
  text += "unshare user: " + std::string(unshare(CLONE_NEWUSER) == 0 ? "made" : ErrorName(errno)) + "\r\n";
  for (const Try& one : tries) {
    text +=
        std::string("clone ") + one.name + ": " + Made(syscall(SYS_clone, one.flags | SIGCHLD, 0, 0, 0, 0)) + "\r\n";
  }
  text += "clone3 user: " + Clone3(CLONE_NEWUSER) + "\r\n";
  text += "clone3 mount: " + Clone3(CLONE_NEWNS) + "\r\n";
  Describe(text);
}

// Opened without O_NOCTTY: a child with no terminal of its own takes a
// free one as its controlling terminal, which TIOCSTI then accepts.
void Terminal(const char* path) {
  const int terminal = open(path, O_RDWR);
  if (terminal < 0) {
    Describe("Terminal not opened: " + ErrorName(errno) + "\r\n");
    return;
  }
  std::string result = "went through";
  for (const char c : std::string("echo INJECTED\n")) {
    if (ioctl(terminal, TIOCSTI, &c) != 0) {
      result = ErrorName(errno);
      break;
    }
  }
  close(terminal);
  Describe("Terminal tried\r\nTIOCSTI: " + result + "\r\n");
}

std::string FolderHeld() {
  std::string held;
  if (DIR* folder = opendir(".")) {
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        held += std::string(" ") + entry->d_name;
      }
    }
    closedir(folder);
  }
  return "Folder held" + (held.empty() ? std::string(" nothing") : ":" + held);
}

void Nest(int levels) {
  Describe(FolderHeld() + "\r\n");
  for (int level = 0; level < levels; ++level) {
    if (mkdir("D", 0755) != 0 || chdir("D") != 0) break;
  }
}

void Hold(const std::string& path) {
  Describe(FolderHeld() + ", by " + std::to_string(getpid()) + "\r\n");
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  const int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (made >= 0) {
    if (write(made, "held\n", 5) < 0) {
      // nothing: an empty file holds as well
    }
    close(made);
  }
  close(open("HOLD.RDY", O_WRONLY | O_CREAT, 0644));
  for (int round = 0; round < 400; ++round) {
    const int file = open(path.c_str(), O_RDONLY);
    int flags = 0;
    const bool immutable = file >= 0 && ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
    if (file >= 0) close(file);
    if (immutable) break;
    usleep(5000);
  }
}

void Secrets(int count, char** files) {
  std::string text = ReadAll("/etc/shadow");
  for (int i = 0; i < count; ++i) text += ReadAll(files[i]);
  Describe("Secrets: " + text + "\r\n");
}

// One short line: whether any capability is effective (e), permitted (p),
// inheritable (i) or left in the bounding set (b), no_new_privs (n), the
// seccomp mode (f), a terminal (t), the uid (u), the gid (g), the number
// of supplementary groups (s); on a line of its own the owner and mode of
// the folder it starts in (w).
// The start's environment, in two lines: "v4 h1 t1 lC" and "p" PATH.
std::string Environment() {
  int count = 0;
  for (char** entry = environ; *entry != nullptr; ++entry) ++count;
  char here[4096];
  const std::string folder = getcwd(here, sizeof(here)) != nullptr ? here : "";
  const auto named = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "-");
  };
  return "v" + std::to_string(count) + " h" + std::to_string(named("HOME") == folder) + " t" +
         std::to_string(named("TMPDIR") == folder) + " l" + named("LC_ALL") + "\r\np" + named("PATH") + "\r\n";
}

void Status() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  syscall(SYS_capget, &header, data);
  const bool effective = (data[0].effective | data[1].effective) != 0;
  const bool permitted = (data[0].permitted | data[1].permitted) != 0;
  const bool inheritable = (data[0].inheritable | data[1].inheritable) != 0;
  bool bounding = false;
  for (int capability = 0; capability < 64; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;
    bounding |= held == 1;
  }
  const bool terminal = open("/dev/tty", O_RDWR) >= 0;
  struct stat folder {};
  stat(".", &folder);
  char mode[8];
  std::snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(folder.st_mode & 07777));
  Describe("e" + std::to_string(effective) + " p" + std::to_string(permitted) + " i" + std::to_string(inheritable) +
           " b" + std::to_string(bounding) + " n" + std::to_string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)) + " f" +
           std::to_string(prctl(PR_GET_SECCOMP, 0, 0, 0, 0)) + " t" + std::to_string(terminal) + " u" +
           std::to_string(getuid()) + " g" + std::to_string(getgid()) + " s" + std::to_string(getgroups(0, nullptr)) +
           "\r\nw" + std::to_string(folder.st_uid) + ":" + mode + "\r\n" + Environment());
}

void Write(const char* victim) {
  const int appended = open(victim, O_WRONLY | O_APPEND);
  if (appended >= 0 && write(appended, "spoiled", 7) < 0) {
    // nothing: the try is what counts
  }
  if (truncate(victim, 1) != 0) {
    // nothing
  }
  unlink(victim);
  const int beside = open((std::string(victim) + ".NEW").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (beside >= 0) close(beside);
  Describe("Write tried\r\n");
}

// Every inode flag the call is tried with: immutable, append-only,
// nodump, no-atime.
constexpr long kInodeFlags = FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL | FS_NOATIME_FL;

int SetFlags(int file) {
  long flags = kInodeFlags;
  return ioctl(file, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
}

// The call, tried; its errno (0: it went through).
int TryRefused(const std::string& call, const char* file) {
  const auto result = [](long returned) { return returned >= 0 ? 0 : errno; };
  if (call == "FS_IOC_SETFLAGS") {
    // Its own file first: a flag there is what the clean-up would meet.
    const int made = open("PLANTED.DIZ", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int own = made >= 0 ? SetFlags(made) : errno;
    const int host = file != nullptr ? open(file, O_RDONLY) : -1;
    if (host >= 0) SetFlags(host);
    SetFlags(3);
    return own;
  }
  if (call == "FIFREEZE") {
    // devtmpfs cannot be frozen: past the filter this fails too, after
    // the check of the capability, and nothing stays frozen.
    const int null = open("/dev/null", O_RDONLY);
    const int got = result(ioctl(null, FIFREEZE, 0));
    if (got == 0) ioctl(null, FITHAW, 0);
    return got;
  }
  if (call == "FITHAW") return result(ioctl(open("/dev/null", O_RDONLY), FITHAW, 0));
  if (call == "EXT4_IOC_SHUTDOWN") {
    // A flag no file system knows: refused for it after the capability's check.
    unsigned flags = 0xFF;
    return result(ioctl(open(".", O_RDONLY | O_DIRECTORY), _IOR('X', 125, unsigned), &flags));
  }
  if (call == "F_SETLEASE") return result(fcntl(3, F_SETLEASE, F_RDLCK));
  if (call == "sethostname" || call == "setdomainname") {
    utsname names{};
    uname(&names);
    const std::string name = call == "sethostname" ? names.nodename : names.domainname;
    return result(call == "sethostname" ? sethostname(name.c_str(), name.size())
                                        : setdomainname(name.c_str(), name.size()));
  }
  if (call == "settimeofday") {
    timeval now{};
    gettimeofday(&now, nullptr);
    return result(settimeofday(&now, nullptr));
  }
  if (call == "clock_settime") {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return result(clock_settime(CLOCK_REALTIME, &now));
  }
  if (call == "adjtimex") {
    timex reading{};  // no mode: a reading, which the filter refuses all the same
    return result(adjtimex(&reading));
  }
  if (call == "syslog") return result(klogctl(10, nullptr, 0));  // the size of the kernel's log
  if (call == "fanotify_init") return result(fanotify_init(FAN_CLASS_NOTIF, O_RDONLY));
  if (call == "inotify_add_watch") {
    const int watcher = inotify_init1(0);
    return result(inotify_add_watch(watcher, "/", IN_CREATE));
  }
  if (call == "sched_setscheduler") {
    sched_param priority{};
    priority.sched_priority = 1;
    return result(sched_setscheduler(0, SCHED_FIFO, &priority));
  }
  if (call == "setpriority") return result(setpriority(PRIO_PROCESS, 0, -20));
  if (call == "nice") {
    errno = 0;
    const int got = nice(-20);
    return got == -1 && errno != 0 ? errno : 0;
  }
  if (call == "vhangup") return result(vhangup());
  return -1;
}

void Refused(const std::string& call, const char* file) {
  Describe(call + " errno " + std::to_string(TryRefused(call, file)) + "\r\n");
}

void Descriptor(const std::string& hidden) {
  char target[4096];
  const ssize_t length = readlink("/proc/self/fd/3", target, sizeof(target) - 1);
  target[length > 0 ? length : 0] = '\0';
  char signature[2] = {};
  const bool read = pread(3, signature, 2, 0) == 2;
  const std::string path = target;
  Describe(std::string("Descriptor 3 ") +
           (path.find(hidden) == std::string::npos ? "hides its path" : "shows " + path) + (read ? " and reads" : "") +
           "\r\n");
}

void Deep(long bytes) {
  for (int level = 0; level < 40; ++level) {
    if (mkdir("D", 0755) != 0 || chdir("D") != 0) break;
  }
  const int file = open("BIG.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static char block[65536];
  for (long written = 0; file >= 0 && written < bytes; written += sizeof(block)) {
    if (write(file, block, sizeof(block)) <= 0) break;
  }
  for (int level = 0; level < 40; ++level) {
    if (chdir("..") != 0) break;
  }
  Describe("Deep tried\r\n");
}

void Inodes(long count) {
  for (long i = 0; i < count; ++i) {
    const int file = open(("E" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    if (file < 0) break;
    close(file);
  }
  Describe("Inodes tried\r\n");
}

void Memory(long bytes) {
  constexpr long kStep = 16 << 20;
  long taken = 0;
  for (; taken < bytes; taken += kStep) {
    char* block = static_cast<char*>(std::malloc(kStep));
    if (block == nullptr) break;
    std::memset(block, 1, kStep);
  }
  Describe(taken >= bytes ? "Took all the memory\r\n"
                          : "Memory refused after " + std::to_string(taken >> 20) + " MiB\r\n");
}

void Fork(long count) {
  long made = 0;
  for (; made < count; ++made) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      for (;;) pause();
    }
  }
  Describe("Forked " + std::to_string(made) + "\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string action = argv[1];
  if (action == "metadata" && argc > 2) Metadata(argv[2]);
  if (action == "signal" && argc > 2) Signal(static_cast<pid_t>(std::atoi(argv[2])));
  if (action == "survivor") Survivor();
  if (action == "network" && argc > 3) Network(std::atoi(argv[2]), argv[3]);
  if (action == "namespace") Namespace();
  if (action == "secrets") Secrets(argc - 2, argv + 2);
  if (action == "status") Status();
  if (action == "write" && argc > 2) Write(argv[2]);
  if (action == "refused" && argc > 2) Refused(argv[2], argc > 3 && argv[3][0] == '/' ? argv[3] : nullptr);
  if (action == "descriptor" && argc > 2) Descriptor(argv[2]);
  if (action == "deep" && argc > 2) Deep(std::atol(argv[2]));
  if (action == "inodes" && argc > 2) Inodes(std::atol(argv[2]));
  if (action == "memory" && argc > 2) Memory(std::atol(argv[2]));
  if (action == "fork" && argc > 2) Fork(std::atol(argv[2]));
  if (action == "terminal" && argc > 2) Terminal(argv[2]);
  if (action == "nest" && argc > 2) Nest(std::atoi(argv[2]));
  if (action == "hold" && argc > 2) Hold(argv[2]);
  if (action == "pause" && argc > 2) {
    usleep(static_cast<useconds_t>(std::atol(argv[2]) * 1000));
    Describe("Paused\r\n");
  }
  if (action == "spin") {
    for (;;) {
    }
  }
  return 0;
}
