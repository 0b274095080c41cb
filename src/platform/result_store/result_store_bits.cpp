#include "platform/result_store/result_store_bits.h"

#include <string_view>

#include "platform/result_store/result_store_row.h"

namespace platform::result_store {

namespace {

constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS dos_bits(folder TEXT NOT NULL, name TEXT NOT NULL, device INTEGER NOT NULL,"
    " inode INTEGER NOT NULL, changed INTEGER NOT NULL, bits INTEGER NOT NULL, sum INTEGER NOT NULL,"
    " PRIMARY KEY(folder, name)) WITHOUT ROWID";

bool HasTable(sqlite3* database, bool& has) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'dos_bits'", -1,
                         &statement, nullptr) != SQLITE_OK) {
    return false;
  }
  const int code = sqlite3_step(statement);
  sqlite3_finalize(statement);
  has = code == SQLITE_ROW;
  return code == SQLITE_ROW || code == SQLITE_DONE;
}

bool Step(sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  return code == SQLITE_DONE;
}

bool RunStatement(sqlite3* database, const char* text) {
  return sqlite3_exec(database, text, nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

BitsRead ReadFolderBits(sqlite3* database, const std::string& hostFolder, FolderBits& folder) {
  bool has = false;
  if (!HasTable(database, has)) return BitsRead::Failed;
  if (!has) return BitsRead::Read;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_prepare_v2(database, "SELECT name, device, inode, changed, bits, sum FROM dos_bits WHERE folder = ?", -1,
                         &select, nullptr) != SQLITE_OK) {
    return BitsRead::Failed;
  }
  BindText(select, 1, hostFolder);
  BitsRead outcome = BitsRead::Read;
  int code = SQLITE_ROW;
  while ((code = sqlite3_step(select)) == SQLITE_ROW) {
    if (sqlite3_column_type(select, 0) != SQLITE_TEXT) {
      outcome = BitsRead::Damaged;
      break;
    }
    for (int column = 1; column < 6; ++column) {
      if (sqlite3_column_type(select, column) != SQLITE_INTEGER) outcome = BitsRead::Damaged;
    }
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    const std::string hostName(name, static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    const std::int64_t bits = sqlite3_column_int64(select, 4);
    const KeptBits kept{static_cast<std::uint64_t>(sqlite3_column_int64(select, 1)),
                        static_cast<std::uint64_t>(sqlite3_column_int64(select, 2)), sqlite3_column_int64(select, 3),
                        static_cast<int>(bits)};
    if (outcome == BitsRead::Damaged || bits < -1 || bits > 0xFF ||
        BitsSum(hostFolder, hostName, kept.device, kept.inode, kept.changed, kept.bits) !=
            static_cast<std::uint64_t>(sqlite3_column_int64(select, 5))) {
      outcome = BitsRead::Damaged;
      break;
    }
    folder.stored.emplace(hostName, StoredBits{kept});
  }
  sqlite3_finalize(select);
  if (outcome == BitsRead::Read && code != SQLITE_DONE) outcome = BitsRead::Failed;
  if (outcome != BitsRead::Read) folder.stored.clear();
  return outcome;
}

bool WriteFolderBits(sqlite3* database, const std::map<std::string, FolderBits>& folders) {
  bool tableMade = false;
  sqlite3_stmt* drop = nullptr;
  sqlite3_stmt* insert = nullptr;
  bool written = true;
  for (const auto& entry : folders) {
    // Named, not bound: the row writer below captures it.
    const std::string& hostFolder = entry.first;
    const FolderBits& folder = entry.second;
    if (folder.added.empty() && folder.used == folder.stored.size()) continue;
    if (!tableMade) {
      tableMade = true;
      if (!RunStatement(database, kTable) ||
          sqlite3_prepare_v2(database, "DELETE FROM dos_bits WHERE folder = ?", -1, &drop, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v2(database,
                             "INSERT INTO dos_bits(folder, name, device, inode, changed, bits, sum)"
                             " VALUES (?,?,?,?,?,?,?)",
                             -1, &insert, nullptr) != SQLITE_OK) {
        written = false;
        break;
      }
    }
    BindText(drop, 1, hostFolder);
    written = Step(drop);
    const auto insertRow = [&](const std::string& hostName, const KeptBits& kept) {
      BindText(insert, 1, hostFolder);
      BindText(insert, 2, hostName);
      sqlite3_bind_int64(insert, 3, static_cast<std::int64_t>(kept.device));
      sqlite3_bind_int64(insert, 4, static_cast<std::int64_t>(kept.inode));
      sqlite3_bind_int64(insert, 5, kept.changed);
      sqlite3_bind_int64(insert, 6, kept.bits);
      sqlite3_bind_int64(
          insert, 7,
          static_cast<std::int64_t>(BitsSum(hostFolder, hostName, kept.device, kept.inode, kept.changed, kept.bits)));
      return Step(insert);
    };
    for (auto row = folder.stored.begin(); written && row != folder.stored.end(); ++row) {
      if (row->second.used && !folder.added.contains(row->first)) written = insertRow(row->first, row->second.kept);
    }
    for (auto row = folder.added.begin(); written && row != folder.added.end(); ++row) {
      written = insertRow(row->first, row->second);
    }
    if (!written) break;
  }
  sqlite3_finalize(drop);
  sqlite3_finalize(insert);
  return written;
}

bool PruneFolderBits(sqlite3* database) {
  bool has = false;
  if (!HasTable(database, has)) return false;
  return !has || RunStatement(database, "DELETE FROM dos_bits WHERE folder NOT IN (SELECT folder FROM results)");
}

}  // namespace platform::result_store
