#include "platform/result_store/result_store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/result_store/result_store.h"
#include "platform/terminal/terminal.h"

namespace platform::result_store {

namespace {

constexpr int kBusyMilliseconds = 2000;
constexpr int kSchemaVersion = 1;
constexpr int kRetryMilliseconds = 50;

constexpr const char* kSchema =
    "CREATE TABLE contexts(id INTEGER PRIMARY KEY, text BLOB NOT NULL UNIQUE);"
    "CREATE TABLE results(id INTEGER PRIMARY KEY, host_path TEXT NOT NULL UNIQUE, folder TEXT NOT NULL,"
    " dos_path TEXT NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
    " modified INTEGER NOT NULL, changed INTEGER NOT NULL, looked_at INTEGER NOT NULL, tick INTEGER NOT NULL,"
    " context INTEGER NOT NULL, type INTEGER NOT NULL, found INTEGER NOT NULL, member TEXT NOT NULL,"
    " description BLOB NOT NULL, seen INTEGER NOT NULL, sum INTEGER NOT NULL);"
    "CREATE INDEX results_folder ON results(folder);"
    "CREATE INDEX results_seen ON results(seen);"
    "PRAGMA user_version = 1;";

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Each missing folder of the path is made 0700, as a cache folder of one
// user should be.
bool MakeFolders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), S_IRWXU) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool IsTheUsersOwn(const struct stat& info, std::string& why) {
  if (info.st_uid != geteuid()) {
    why = "it is owned by another user";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "it is writable by group or others";
    return false;
  }
  return true;
}

bool CheckFile(const std::string& path, std::string& why) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) {
    why = "it is not a plain file";
    return false;
  }
  return IsTheUsersOwn(info, why);
}

bool Execute(sqlite3* database, const char* statement, std::string& why) {
  char* message = nullptr;
  if (sqlite3_exec(database, statement, nullptr, nullptr, &message) == SQLITE_OK) return true;
  why = message != nullptr ? message : sqlite3_errmsg(database);
  sqlite3_free(message);
  return false;
}

std::uint32_t BigEndian32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// A database file shorter than its own header says (a copy or a disk cut
// short), or cut within that header: SQLite would find out only at the
// page it misses, or take it for no database at all.
bool IsCutShort(const std::string& file) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL, 16 bytes
  const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  unsigned char header[100];
  struct stat info;
  const ssize_t got = pread(descriptor, header, sizeof header, 0);
  const bool read = got >= 0 && fstat(descriptor, &info) == 0;
  close(descriptor);
  if (!read || got == 0) return false;
  const auto whole = static_cast<std::size_t>(got);
  if (std::memcmp(header, kMagic, std::min(whole, sizeof kMagic)) != 0) return false;
  if (whole < sizeof header) return true;
  const std::uint32_t pageSize = (header[16] << 8 | header[17]) == 1 ? 65536u : (header[16] << 8 | header[17]);
  // The page count holds only while it was written with the change count.
  if (BigEndian32(header + 24) != BigEndian32(header + 92)) return false;
  if (static_cast<std::uint64_t>(BigEndian32(header + 28)) * pageSize <= static_cast<std::uint64_t>(info.st_size))
    return false;
  // Another run's checkpoint writes the first page before the file has
  // grown to its new count, and empties the journal only once it has: a
  // journal that still holds pages leaves the judgement to SQLite.
  struct stat journal;
  return stat((file + "-wal").c_str(), &journal) != 0 || journal.st_size == 0;
}

std::int64_t MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

bool IsBusy(sqlite3* database) {
  const int code = sqlite3_errcode(database) & 0xFF;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

int SchemaVersion(sqlite3* database, std::string& why) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(database);
    return -1;
  }
  int version = -1;
  const int step = sqlite3_step(statement);
  if (step == SQLITE_ROW) {
    version = sqlite3_column_int(statement, 0);
  } else {
    why = sqlite3_errmsg(database);
  }
  sqlite3_finalize(statement);
  return version;
}

}  // namespace

std::string ResultStoreFolder(std::string& why, bool& mistaken) {
  mistaken = false;
  if (const char* named = Variable("LUMVEK_CACHE")) {
    if (std::strcmp(named, "off") == 0) {
      why = "off (LUMVEK_CACHE=off)";
      return {};
    }
    if (named[0] != '/') {
      why = "off (LUMVEK_CACHE is not an absolute folder)";
      mistaken = true;
      return {};
    }
    return named;
  }
  if (const char* cache = Variable("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return std::string(cache) + "/lumvek";
  }
  if (const char* home = Variable("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.cache/lumvek";
  }
  why = "off (neither XDG_CACHE_HOME nor HOME is set)";
  return {};
}

bool CheckStoreFolder(const std::string& folder, const std::string& file, std::string& why) {
  if (!MakeFolders(folder)) {
    why = std::string("its folder cannot be made: ") + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    why = "its folder is not a directory";
    return false;
  }
  if (!IsTheUsersOwn(info, why)) {
    why = "its folder " + folder + ": " + why;
    return false;
  }
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!CheckFile(file + suffix, why)) return false;
  }
  return true;
}

sqlite3* OpenStoreDatabase(const std::string& file, std::string& why) {
  if (IsCutShort(file)) {
    why = "it is cut short";
    return nullptr;
  }
  sqlite3* database = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  // Made by the store alone: 0600 whatever the umask lets through.
  const mode_t kept = umask(077);
  const int opened = sqlite3_open_v2(file.c_str(), &database, flags, nullptr);
  umask(kept);
  if (opened != SQLITE_OK) {
    why = database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(opened);
    sqlite3_close(database);
    return nullptr;
  }
  // Two runs that meet a new store: one makes the tables, the other waits
  // and finds them; a lock the busy wait may not wait for (the change to
  // WAL) is tried again. All the tries together wait no longer than the
  // busy timeout: each busy wait is for what is left of it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  bool ready = false;
  for (int attempt = 0; !ready; ++attempt) {
    const auto left = MillisecondsUntil(deadline);
    if (attempt > 0 && left <= 0) break;
    if (attempt > 0) {
      usleep(static_cast<useconds_t>(std::min<std::int64_t>(kRetryMilliseconds, left)) * 1000);
    }
    sqlite3_busy_timeout(database, static_cast<int>(std::max<std::int64_t>(MillisecondsUntil(deadline), 1)));
    if (!Execute(database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", why)) {
      if (IsBusy(database)) continue;
      break;
    }
    const int version = SchemaVersion(database, why);
    if (version == kSchemaVersion) {
      ready = true;
    } else if (version == 0) {
      if (!Execute(database, "BEGIN IMMEDIATE", why)) {
        if (IsBusy(database)) continue;
        break;
      }
      ready = SchemaVersion(database, why) == kSchemaVersion ||
              (Execute(database, kSchema, why) && SchemaVersion(database, why) == kSchemaVersion);
      ready = Execute(database, ready ? "COMMIT" : "ROLLBACK", why) && ready;
      if (!ready && IsBusy(database)) continue;
      break;
    } else {
      if (version > 0) why = "it was written by another version of the store";
      break;
    }
  }
  if (!ready) {
    sqlite3_close(database);
    return nullptr;
  }
  sqlite3_busy_timeout(database, kBusyMilliseconds);
  // The journal and its index stay beside the store from run to run, the
  // journal emptied at the close: a run makes no new file for them.
  int persist = 1;
  sqlite3_file_control(database, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  if (!Execute(database, "PRAGMA journal_size_limit=0", why)) {
    sqlite3_close(database);
    return nullptr;
  }
  return database;
}

void WarnStoreUnusable(std::string_view file, std::string_view why) {
  static bool warned = false;
  if (warned) return;
  warned = true;
  terminal::ReportWarning(std::string(kStoreNotUsed) + std::string(file) + " is not used: " + std::string(why) +
                          "; the run goes on without it");
}

}  // namespace platform::result_store
