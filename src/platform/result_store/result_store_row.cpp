#include "platform/result_store/result_store_row.h"

#include <charconv>
#include <string_view>

namespace platform::result_store {

namespace {

enum Column : int {
  kId,
  kDosPath,
  kDevice,
  kInode,
  kSize,
  kModified,
  kChanged,
  kLookedAt,
  kTick,
  kContext,
  kType,
  kFound,
  kMember,
  kDescription,
  kSeen,
  kSum,
  kColumns
};

std::uint64_t Mix(std::uint64_t sum, std::string_view bytes) {
  for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ULL;
  return (sum ^ 0xFF) * 1099511628211ULL;
}

// The number's decimal text, as std::to_string writes it, without a
// string of its own.
std::uint64_t Mix(std::uint64_t sum, std::int64_t number) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  return Mix(sum, std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
}

std::string Bytes(sqlite3_stmt* statement, int at) {
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, at));
  return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, at))) : "";
}

// The kind each column is written with: text for the paths and the
// member, a blob for the description, integers for the rest.
int KindOf(int column) {
  if (column == kDosPath || column == kMember) return SQLITE_TEXT;
  return column == kDescription ? SQLITE_BLOB : SQLITE_INTEGER;
}

}  // namespace

void BindText(sqlite3_stmt* statement, int at, std::string_view text) {
  sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindStoredRow(sqlite3_stmt* insert, const ArchiveState& state, std::int64_t context, const StoredResult& result,
                   std::int64_t seen) {
  BindText(insert, 1, state.hostPath);
  BindText(insert, 2, HostFolderOf(state.hostPath));
  BindText(insert, 3, state.dosPath);
  const std::int64_t numbers[] = {static_cast<std::int64_t>(state.device),
                                  static_cast<std::int64_t>(state.inode),
                                  state.size,
                                  state.modified,
                                  state.changed,
                                  state.lookedAt,
                                  state.tick,
                                  context,
                                  result.archiveType,
                                  result.found ? 1 : 0};
  int at = 4;
  for (std::int64_t number : numbers) sqlite3_bind_int64(insert, at++, number);
  BindText(insert, 14, result.member);
  sqlite3_bind_blob(insert, 15, result.description.data(), static_cast<int>(result.description.size()),
                    SQLITE_TRANSIENT);
  sqlite3_bind_int64(insert, 16, seen);
  sqlite3_bind_int64(insert, 17, static_cast<std::int64_t>(RowSum(state, context, result)));
}

std::string HostFolderOf(const std::string& hostPath) {
  const std::size_t slash = hostPath.rfind('/');
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

bool ReadStoredRow(sqlite3_stmt* find, const std::string& hostPath, StoredRow& row) {
  row = {};
  if (sqlite3_column_count(find) != kColumns) return false;
  for (int column = 0; column < kColumns; ++column) {
    if (sqlite3_column_type(find, column) != KindOf(column)) return false;
  }
  const auto number = [find](int column) { return sqlite3_column_int64(find, column); };
  if (number(kType) < 0 || number(kType) > 0xFF || number(kFound) < 0 || number(kFound) > 1 ||
      static_cast<std::size_t>(sqlite3_column_bytes(find, kDescription)) > kMostKeptDescription) {
    return false;
  }
  ArchiveState& state = row.state;
  state.known = true;
  state.hostPath = hostPath;
  state.dosPath = Bytes(find, kDosPath);
  state.device = static_cast<std::uint64_t>(number(kDevice));
  state.inode = static_cast<std::uint64_t>(number(kInode));
  state.size = number(kSize);
  state.modified = number(kModified);
  state.changed = number(kChanged);
  state.lookedAt = number(kLookedAt);
  state.tick = number(kTick);
  row.id = number(kId);
  row.context = number(kContext);
  StoredResult& result = row.result;
  result.archiveType = static_cast<std::uint8_t>(number(kType));
  result.found = number(kFound) == 1;
  result.member = Bytes(find, kMember);
  result.description = Bytes(find, kDescription);
  row.seen = number(kSeen);
  if (result.found == result.member.empty() || (!result.found && !result.description.empty())) return false;
  return RowSum(state, row.context, result) == static_cast<std::uint64_t>(number(kSum));
}

std::uint64_t BitsSum(const std::string& hostFolder, const std::string& hostName, std::uint64_t device,
                      std::uint64_t inode, std::int64_t changed, int bits) {
  std::uint64_t sum = Mix(Mix(14695981039346656037ULL, hostFolder), hostName);
  for (std::int64_t number : {static_cast<std::int64_t>(device), static_cast<std::int64_t>(inode), changed,
                              static_cast<std::int64_t>(bits)}) {
    sum = Mix(sum, number);
  }
  return sum;
}

std::uint64_t RowSum(const ArchiveState& state, std::int64_t context, const StoredResult& result) {
  std::uint64_t sum = 14695981039346656037ULL;
  sum = Mix(sum, state.hostPath);
  sum = Mix(sum, state.dosPath);
  for (std::int64_t number : {static_cast<std::int64_t>(state.device), static_cast<std::int64_t>(state.inode),
                              state.size, state.modified, state.changed, state.lookedAt, state.tick, context,
                              static_cast<std::int64_t>(result.archiveType), std::int64_t{result.found ? 1 : 0}}) {
    sum = Mix(sum, number);
  }
  sum = Mix(sum, result.member);
  return Mix(sum, result.description);
}

}  // namespace platform::result_store
