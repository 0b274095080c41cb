#include "platform/result_store/result_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/child_start/child_process.h"
#include "platform/extractors/program_exec.h"
#include "platform/file_system/directory_cache.h"
#include "platform/file_system/host_names.h"
#include "platform/result_store/result_store_bits.h"
#include "platform/result_store/result_store_file.h"
#include "platform/result_store/result_store_row.h"
#include "platform/sandbox/sandbox_helper.h"

namespace platform::result_store {

namespace {

constexpr std::size_t kBatch = 64;
constexpr std::int64_t kDay = 24 * 60 * 60;
constexpr std::int64_t kKeptDays = 30;

struct PendingResult {
  ArchiveState state;
  std::string context;
  StoredResult result;
};

// One extractor's context as last worked out, while its file stays the
// same.
struct KnownContext {
  std::string hostPath;
  struct stat info {};
  std::int64_t id = 0;            // 0: not in the store yet
  std::string text;               // empty: no result of it is kept
  const char* sandbox = nullptr;  // the sandbox mode it names
};

struct Store {
  sqlite3* database = nullptr;
  std::string file;
  std::string location;  // for --version
  sqlite3_stmt* find = nullptr;
  std::vector<PendingResult> pending;
  std::vector<std::int64_t> refresh;                              // rows used, last seen more than a day ago
  std::map<std::string, KnownContext, std::less<>> contexts;      // by DOS extractor path
  std::map<std::string, std::unordered_set<std::string>> looked;  // folder -> host paths looked up
  std::unordered_set<std::string>* lastLooked = nullptr;          // that of the folder named last
  std::string lastFolder;
  std::map<std::string, FolderBits> bits;  // by host folder: the DOS bits kept and found there
  FolderBits* lastBits = nullptr;          // those of the folder asked last
  std::string lastBitsFolder;
  std::int64_t typeContext = 0;  // the id of TypeContext(); 0 while it is not in the store
  bool typeContextAsked = false;
  std::int64_t now = 0;
  // Look-ups share one read transaction (no lock calls of their own),
  // ended before a write and every so many look-ups.
  bool reading = false;
  unsigned readsInTransaction = 0;
};
Store Kept;

constexpr unsigned kReadsPerTransaction = 1024;

std::int64_t WallSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

void Close() {
  if (Kept.reading && Kept.database != nullptr) sqlite3_exec(Kept.database, "COMMIT", nullptr, nullptr, nullptr);
  Kept.reading = false;
  if (Kept.find != nullptr) sqlite3_finalize(Kept.find);
  Kept.find = nullptr;
  // Closed once the last statement still open is finalized.
  if (Kept.database != nullptr) sqlite3_close_v2(Kept.database);
  Kept.database = nullptr;
  Kept.pending.clear();
  Kept.refresh.clear();
  Kept.bits.clear();
  Kept.lastBits = nullptr;
  Kept.lastBitsFolder.clear();
}

// Any failure leaves the store alone for the rest of the run.
void GiveUp(std::string_view why) {
  WarnStoreUnusable(Kept.file, why);
  Close();
}

void GiveUpOn(int code) {
  GiveUp(Kept.database != nullptr ? sqlite3_errmsg(Kept.database) : sqlite3_errstr(code));
}

// Runs a statement that gives no row; false (and the store given up) on
// failure.
bool Run(const char* text) {
  char* message = nullptr;
  const int code = sqlite3_exec(Kept.database, text, nullptr, nullptr, &message);
  sqlite3_free(message);
  if (code == SQLITE_OK) return true;
  GiveUpOn(code);
  return false;
}

bool EndReading() {
  if (!Kept.reading) return true;
  Kept.reading = false;
  return Run("COMMIT");
}

bool BeginReading() {
  if (Kept.reading && ++Kept.readsInTransaction < kReadsPerTransaction) return true;
  if (!EndReading() || !Run("BEGIN")) return false;
  Kept.reading = true;
  Kept.readsInTransaction = 0;
  return true;
}

sqlite3_stmt* Prepare(const char* text) {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(Kept.database, text, -1, &statement, nullptr);
  if (code == SQLITE_OK) return statement;
  GiveUpOn(code);
  return nullptr;
}

void BindBlob(sqlite3_stmt* statement, int at, std::string_view bytes) {
  sqlite3_bind_blob(statement, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int at) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, at));
  return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, at))) : "";
}

// The id of a context text in the store; 0 when it is not there (and
// `add` is false) or on failure.
std::int64_t ContextId(std::string_view text, bool add) {
  if (add) {
    sqlite3_stmt* insert = Prepare("INSERT OR IGNORE INTO contexts(text) VALUES (?)");
    if (insert == nullptr) return 0;
    BindBlob(insert, 1, text);
    const int code = sqlite3_step(insert);
    sqlite3_finalize(insert);
    if (code != SQLITE_DONE) {
      GiveUpOn(code);
      return 0;
    }
  }
  sqlite3_stmt* select = Prepare("SELECT id FROM contexts WHERE text = ?");
  if (select == nullptr) return 0;
  BindBlob(select, 1, text);
  const int code = sqlite3_step(select);
  const std::int64_t id = code == SQLITE_ROW ? sqlite3_column_int64(select, 0) : 0;
  sqlite3_finalize(select);
  if (code != SQLITE_ROW && code != SQLITE_DONE) GiveUpOn(code);
  return id;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool HostPathOf(std::string_view dosPath, std::string& hostPath) {
  file_system::DosPath canonical;
  return file_system::CanonicalizePath(dosPath, canonical) == kNoError &&
         file_system::ResolveExisting(canonical, hostPath) == kNoError;
}

// The host folder of the last archive's DOS folder, while nothing has
// changed since its walk.
struct KnownFolder {
  std::string dos;
  std::string host;
  std::uint64_t mark = 0;  // 0: none
};
KnownFolder LastFolder;

// The host path of an archive whose host name the DOS view gave: beside
// the last one of the same DOS folder while the trusted mark holds, else
// from a walk of its DOS path.
bool ArchiveHostPath(std::string_view dosPath, std::string_view hostName, std::string& hostPath) {
  const std::uint64_t mark = file_system::TrustedChangeMark();
  const std::size_t cut = dosPath.rfind('\\');
  const bool beside = mark != 0 && !hostName.empty() && cut != std::string_view::npos;
  if (beside && LastFolder.mark == mark && dosPath.substr(0, cut) == LastFolder.dos) {
    hostPath.reserve(LastFolder.host.size() + 1 + hostName.size());
    hostPath = LastFolder.host;
    hostPath += '/';
    hostPath += hostName;
    return true;
  }
  if (!HostPathOf(dosPath, hostPath)) return false;
  const std::size_t name = hostPath.size() - hostName.size();
  if (beside && hostPath.size() > hostName.size() && hostPath[name - 1] == '/' &&
      std::string_view(hostPath).substr(name) == hostName) {
    LastFolder = {std::string(dosPath.substr(0, cut)), hostPath.substr(0, name - 1), mark};
  }
  return true;
}

// The context of results made with the extractor behind the DOS path:
// worked out once a run for look-ups, and again for a result to keep when
// the file changed since.
KnownContext& ContextOf(std::string_view dosExtractorPath, bool forKeeping) {
  KnownContext& known = Kept.contexts[std::string(dosExtractorPath)];
  const char* sandbox = sandbox::PlannedSandboxModeName();
  // The sandbox that was to start could not: the fallback's context.
  if (known.sandbox != nullptr && std::string_view(known.sandbox) != sandbox) known = {};
  if (!known.hostPath.empty() && !forKeeping) return known;
  struct stat info;
  if (!known.hostPath.empty() && stat(known.hostPath.c_str(), &info) == 0 && SameFile(info, known.info)) return known;
  known = {};
  if (!HostPathOf(dosExtractorPath, known.hostPath) || stat(known.hostPath.c_str(), &known.info) != 0) return known;
  const std::string identity = extractors::ProgramResultIdentity(dosExtractorPath);
  if (identity.empty()) return known;
  known.sandbox = sandbox;
  known.text = ResultContext(identity, child_start::CurrentChildLimits().fileBytes, SandboxMode());
  known.id = ContextId(known.text, false);
  return known;
}

// Each step of the write gives up on the store at its first failure and
// says so.

// One write of a prepared statement, made ready for the next; false (the
// statement finalized, the store given up) when it failed.
bool StepWrite(sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (code == SQLITE_DONE) return true;
  sqlite3_finalize(statement);
  GiveUpOn(code);
  return false;
}

bool InsertPending() {
  sqlite3_stmt* insert = Prepare(kInsertRow);
  if (insert == nullptr) return false;
  for (const PendingResult& pending : Kept.pending) {
    const std::int64_t context = ContextId(pending.context, true);
    if (context == 0) break;
    BindStoredRow(insert, pending.state, context, pending.result, Kept.now);
    if (!StepWrite(insert)) return false;
  }
  sqlite3_finalize(insert);
  return Kept.database != nullptr;
}

bool RefreshSeen() {
  sqlite3_stmt* seen = Prepare("UPDATE results SET seen = ? WHERE id = ?");
  if (seen == nullptr) return false;
  for (std::int64_t id : Kept.refresh) {
    sqlite3_bind_int64(seen, 1, Kept.now);
    sqlite3_bind_int64(seen, 2, id);
    if (!StepWrite(seen)) return false;
  }
  sqlite3_finalize(seen);
  return true;
}

// The contexts just added now have ids.
void LearnContextIds() {
  for (auto& [path, known] : Kept.contexts) {
    if (known.id == 0 && !known.text.empty()) known.id = ContextId(known.text, false);
  }
  if (Kept.typeContextAsked && Kept.typeContext == 0) Kept.typeContext = ContextId(TypeContext(), false);
}

// The id of the context of types kept alone, asked once a run.
std::int64_t TypeContextId() {
  if (!Kept.typeContextAsked) {
    Kept.typeContextAsked = true;
    Kept.typeContext = ContextId(TypeContext(), false);
  }
  return Kept.typeContext;
}

// What is pending, in one transaction: a run ended in the middle leaves
// the rows of the last batch written whole, or none of them.
void Flush() {
  if (Kept.database == nullptr || (Kept.pending.empty() && Kept.refresh.empty())) return;
  if (!EndReading() || !Run("BEGIN IMMEDIATE")) return;
  if (!InsertPending() || !RefreshSeen() || !Run("COMMIT")) return;
  Kept.pending.clear();
  Kept.refresh.clear();
  LearnContextIds();
}

void FlushAndClose() {
  Flush();
  Close();
}

// The archive's entry is seen: the pruning counts the entries of each
// folder the run looked in against these. The files of one folder come
// one after another.
void NoteLooked(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(hostPath).substr(0, slash);
  if (Kept.lastLooked == nullptr || Kept.lastFolder != folder) {
    Kept.lastFolder = std::string(folder);
    Kept.lastLooked = &Kept.looked[Kept.lastFolder];
  }
  Kept.lastLooked->insert(hostPath);
}

// Rows of a folder the run looked up whose archive is gone from it.
void PruneFolder(const std::string& folder, const std::unordered_set<std::string>& looked) {
  sqlite3_stmt* count = Prepare("SELECT count(*) FROM results WHERE folder = ?");
  if (count == nullptr) return;
  BindText(count, 1, folder);
  const std::int64_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
  sqlite3_finalize(count);
  if (rows <= static_cast<std::int64_t>(looked.size())) return;
  sqlite3_stmt* list = Prepare("SELECT id, host_path FROM results WHERE folder = ?");
  if (list == nullptr) return;
  BindText(list, 1, folder);
  std::vector<std::int64_t> gone;
  while (sqlite3_step(list) == SQLITE_ROW) {
    const std::string hostPath = ColumnText(list, 1);
    struct stat info;
    if (looked.count(hostPath) == 0 && lstat(hostPath.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      gone.push_back(sqlite3_column_int64(list, 0));
    }
  }
  sqlite3_finalize(list);
  sqlite3_stmt* remove = Prepare("DELETE FROM results WHERE id = ?");
  if (remove == nullptr) return;
  for (std::int64_t id : gone) {
    sqlite3_bind_int64(remove, 1, id);
    sqlite3_step(remove);
    sqlite3_reset(remove);
  }
  sqlite3_finalize(remove);
}

}  // namespace

void StartResultStore() {
  Close();
  Kept = {};
  LastFolder = {};
  std::string why;
  bool mistaken = false;
  const std::string folder = ResultStoreFolder(why, mistaken);
  if (folder.empty()) {
    Kept.location = why;
    if (mistaken) WarnStoreUnusable(std::getenv("LUMVEK_CACHE"), "it is not an absolute folder");
    return;
  }
  Kept.file = folder + "/results.sqlite";
  Kept.location = Kept.file;
  if (!CheckStoreFolder(folder, Kept.file, why)) {
    WarnStoreUnusable(Kept.file, why);
    return;
  }
  Kept.database = OpenStoreDatabase(Kept.file, why);
  if (Kept.database == nullptr) {
    WarnStoreUnusable(Kept.file, why);
    return;
  }
  Kept.find = Prepare(kFindRow);
  Kept.now = WallSeconds();
  static bool closeArmed = false;
  if (!closeArmed) {
    // What is pending is written however the run ends.
    std::atexit(FlushAndClose);
    closeArmed = true;
  }
}

bool ResultStoreInUse() {
  return Kept.database != nullptr;
}

std::string ResultStoreLocation() {
  if (!Kept.location.empty()) return Kept.location;
  std::string why;
  bool mistaken = false;
  const std::string folder = ResultStoreFolder(why, mistaken);
  return folder.empty() ? why : folder + "/results.sqlite";
}

bool FindStoredResult(std::string_view dosArchivePath, std::string_view hostName, ExtractorOfType extractorOf,
                      ArchiveState& state, StoredResult& result) {
  state = {};
  if (Kept.database == nullptr) return false;
  std::string hostPath;
  if (!ArchiveHostPath(dosArchivePath, hostName, hostPath)) return false;
  LookAtArchive(hostPath, dosArchivePath, state);
  if (!state.known) return false;
  if (!BeginReading()) return false;

  sqlite3_stmt* find = Kept.find;
  BindText(find, 1, hostPath);
  const int code = sqlite3_step(find);
  if (code != SQLITE_ROW) {
    sqlite3_reset(find);
    if (code != SQLITE_DONE) GiveUpOn(code);
    return false;
  }
  NoteLooked(hostPath);
  StoredRow row;
  const bool holds = ReadStoredRow(find, hostPath, row);
  sqlite3_reset(find);
  // Nothing but the store writes a row that does not hold: whoever did may
  // have left others that do.
  if (!holds) {
    GiveUp("a row of it was changed outside LUMVEK (remove it)");
    return false;
  }
  if (!SameArchiveState(row.state, state) || IsRacilyClean(row.state)) return false;
  if (row.context == TypeContextId()) {
    if (row.seen < Kept.now - kDay) Kept.refresh.push_back(row.id);
    result = std::move(row.result);
    result.typeOnly = true;
    return true;
  }
  const std::string extractor = extractorOf(row.result.archiveType);
  if (extractor.empty()) return false;
  const KnownContext* known = &ContextOf(extractor, false);
  if (!known->text.empty() && known->id != row.context && sandbox::SandboxDeferred()) {
    // Kept under another sandbox mode, perhaps the one this run will
    // take: the miss would start a child, which brings the sandbox up.
    sandbox::SandboxActive();
    known = &ContextOf(extractor, false);
  }
  if (known->text.empty() || known->id != row.context) return false;
  if (row.seen < Kept.now - kDay) Kept.refresh.push_back(row.id);
  result = std::move(row.result);
  return true;
}

void KeepResult(const ArchiveState& state, std::string_view dosExtractorPath, const StoredResult& result) {
  if (Kept.database == nullptr || !state.known || result.description.size() > kMostKeptDescription) return;
  const KnownContext& known = ContextOf(dosExtractorPath, true);
  if (known.text.empty() || Kept.database == nullptr) return;
  NoteLooked(state.hostPath);
  Kept.pending.push_back({state, known.text, result});
  if (Kept.pending.size() >= kBatch) Flush();
}

void KeepType(const ArchiveState& state, std::uint8_t archiveType) {
  if (Kept.database == nullptr || !state.known) return;
  TypeContextId();
  NoteLooked(state.hostPath);
  StoredResult result;
  result.archiveType = archiveType;
  Kept.pending.push_back({state, TypeContext(), result});
  if (Kept.pending.size() >= kBatch) Flush();
}

namespace {

// The DOS bits of the folder of a host path, read from the store at the
// first ask there; nullptr once the store is given up.
FolderBits* BitsOfFolder(const std::string& hostPath, std::string_view& hostName) {
  const std::size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return nullptr;
  hostName = std::string_view(hostPath).substr(slash + 1);
  const std::string_view folder = std::string_view(hostPath).substr(0, slash == 0 ? 1 : slash);
  if (Kept.lastBits != nullptr && Kept.lastBitsFolder == folder) return Kept.lastBits;
  const auto [place, added] = Kept.bits.try_emplace(std::string(folder));
  Kept.lastBits = &place->second;
  Kept.lastBitsFolder = folder;
  if (!added) return Kept.lastBits;
  if (!BeginReading()) return nullptr;
  const BitsRead read = ReadFolderBits(Kept.database, place->first, place->second);
  if (read == BitsRead::Damaged) GiveUp("a row of it was changed outside LUMVEK (remove it)");
  if (read == BitsRead::Failed) GiveUpOn(SQLITE_ERROR);
  return Kept.database != nullptr ? Kept.lastBits : nullptr;
}

}  // namespace

bool FindDosBits(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
                 int& dosBits) {
  if (Kept.database == nullptr) return false;
  std::string_view hostName;
  FolderBits* folder = BitsOfFolder(hostPath, hostName);
  if (folder == nullptr) return false;
  const auto row = folder->stored.find(hostName);
  if (row == folder->stored.end()) return false;
  StoredBits& stored = row->second;
  if (stored.kept.device != device || stored.kept.inode != inode || stored.kept.changed != changed) return false;
  if (!stored.used) ++folder->used;
  stored.used = true;
  dosBits = stored.kept.bits;
  return true;
}

void KeepDosBits(const std::string& hostPath, std::uint64_t device, std::uint64_t inode, std::int64_t changed,
                 int dosBits) {
  if (Kept.database == nullptr) return;
  std::string_view hostName;
  if (FolderBits* folder = BitsOfFolder(hostPath, hostName)) {
    folder->added.insert_or_assign(std::string(hostName), KeptBits{device, inode, changed, dosBits});
  }
}

void FinishResultStore() {
  Flush();
  if (Kept.database == nullptr || !EndReading()) return;
  if (!Run("BEGIN IMMEDIATE")) return;
  for (const auto& [folder, looked] : Kept.looked) {
    PruneFolder(folder, looked);
    if (Kept.database == nullptr) return;
  }
  if (!WriteFolderBits(Kept.database, Kept.bits)) {
    GiveUpOn(SQLITE_ERROR);
    return;
  }
  sqlite3_stmt* old = Prepare("DELETE FROM results WHERE seen < ?");
  if (old == nullptr) return;
  sqlite3_bind_int64(old, 1, Kept.now - kKeptDays * kDay);
  const int code = sqlite3_step(old);
  sqlite3_finalize(old);
  if (code != SQLITE_DONE) {
    GiveUpOn(code);
    return;
  }
  if (sqlite3_changes(Kept.database) > 0 &&
      (!Run("DELETE FROM contexts WHERE id NOT IN (SELECT DISTINCT context FROM results)") ||
       !PruneFolderBits(Kept.database))) {
    if (Kept.database != nullptr) GiveUpOn(SQLITE_ERROR);
    return;
  }
  Run("COMMIT");
}

}  // namespace platform::result_store
