// A row of the result store read back: a file another process may have
// written, so every column is taken only as the store itself writes it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result_store/result_key.h"
#include "platform/result_store/result_store.h"

namespace platform::result_store {

// The most description bytes a kept result holds.
inline constexpr std::size_t kMostKeptDescription = 64 * 1024;

// The look-up of one archive, its columns in the order ReadStoredRow
// takes them.
inline constexpr const char* kFindRow =
    "SELECT id, dos_path, device, inode, size, modified, changed, looked_at, tick, context, type, found, member,"
    " description, seen, sum FROM results WHERE host_path = ?";

// A result kept, or kept again, under the archive's host path.
inline constexpr const char* kInsertRow =
    "INSERT OR REPLACE INTO results(host_path, folder, dos_path, device, inode, size, modified, changed,"
    " looked_at, tick, context, type, found, member, description, seen, sum)"
    " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

struct StoredRow {
  std::int64_t id = 0;
  ArchiveState state;  // the look the result was kept under
  std::int64_t context = 0;
  StoredResult result;
  std::int64_t seen = 0;  // when a run last used it, seconds since the epoch
};

// Reads the row the look-up of the host path stands on. False when it is
// no row the store writes: a column of another kind, a type or a finding
// out of range, a finding without its member or none with one, a
// description longer than the store keeps, or a check sum that does not
// hold.
bool ReadStoredRow(sqlite3_stmt* find, const std::string& hostPath, StoredRow& row);

// A text bound to a statement's parameter (copied by SQLite).
void BindText(sqlite3_stmt* statement, int at, std::string_view text);
// Binds the result kept under the look `state` to kInsertRow, seen now
// (seconds since the epoch), with its check sum.
void BindStoredRow(sqlite3_stmt* insert, const ArchiveState& state, std::int64_t context, const StoredResult& result,
                   std::int64_t seen);

// The folder of a host path, under which the pruning finds its rows.
std::string HostFolderOf(const std::string& hostPath);

// Check sum of a row of kept DOS bits (FNV-1a, 64 bits).
std::uint64_t BitsSum(const std::string& hostFolder, const std::string& hostName, std::uint64_t device,
                      std::uint64_t inode, std::int64_t changed, int bits);

// Check sum of a row (FNV-1a, 64 bits).
std::uint64_t RowSum(const ArchiveState& state, std::int64_t context, const StoredResult& result);

}  // namespace platform::result_store
