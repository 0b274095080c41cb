// The DOS bits of plain files kept in the store from one run to the next,
// a folder's rows together: a run reads a folder's rows at its first ask
// there and, when the files it found there differ from them, writes the
// folder's rows anew at its end. A row holds for a file while its device,
// inode and change time are the same; each row carries a check sum.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::result_store {

struct KeptBits {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t changed = 0;
  int bits = -1;  // -1: the file has none
  bool operator==(const KeptBits&) const = default;
};

struct StoredBits {
  KeptBits kept;
  bool used = false;  // this run found the file as the row has it
};

// Host names looked up without a text of their own.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

struct FolderBits {
  std::unordered_map<std::string, StoredBits, NameHash, std::equal_to<>> stored;  // by host name
  std::size_t used = 0;                                                           // rows used
  std::unordered_map<std::string, KeptBits> added;  // by host name: read from the host in this run
};

enum class BitsRead { Read, Damaged, Failed };

// Reads the rows of a host folder into `folder.stored` (none while the
// store has no such rows yet). Damaged: a row the store did not write.
BitsRead ReadFolderBits(sqlite3* database, const std::string& hostFolder, FolderBits& folder);
// Within the caller's write transaction: each folder whose files this run
// found otherwise than the store holds them gets its rows anew; false on
// failure.
bool WriteFolderBits(sqlite3* database, const std::map<std::string, FolderBits>& folders);
// Within the caller's write transaction: drops the rows of folders that no
// result is kept for any more; false on failure.
bool PruneFolderBits(sqlite3* database);

}  // namespace platform::result_store
