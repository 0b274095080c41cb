// The result store's row reader over rows of any make, in a store of the
// real tables: a row as the store writes it (any archive state, context,
// type, member and description up to the kept limit) reads back as it
// was written; a row put there by anything else is taken only when every
// column is of the kind the store writes, the type and the finding are in
// range and go together with the member and the description, the
// description is within the limit and the check sum holds over what was
// read.
#include "platform/result_store/result_store_row.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_drive.h"
#include "platform/result_store/result_store_file.h"

namespace {

using platform::result_store::ArchiveState;
using platform::result_store::StoredResult;
using platform::result_store::StoredRow;

constexpr const char* kHostPath = "/srv/bbs/FILES/GAME.ZIP";

std::int64_t Number(fuzzing::FuzzInput& input) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | input.Byte();
  return static_cast<std::int64_t>(value);
}

// A text of the input, or a long run of it: descriptions reach past the
// kept limit from short inputs.
std::string Bytes(fuzzing::FuzzInput& input) {
  const std::uint8_t length = input.Byte();
  std::string part(input.Part(64));
  if (length < 0xF0 || part.empty()) return part;
  const std::size_t size = platform::result_store::kMostKeptDescription - 8 + (length - 0xF0) * 2;
  std::string text;
  while (text.size() < size) text += part;
  text.resize(size);
  return text;
}

sqlite3* Store() {
  static sqlite3* store = [] {
    std::string why;
    sqlite3* database = platform::result_store::OpenStoreDatabase(":memory:", why);
    if (database == nullptr) fuzzing::PropertyFailed("the store's tables are made", __FILE__, __LINE__, why);
    return database;
  }();
  return store;
}

void Execute(const char* statement) {
  char* message = nullptr;
  if (sqlite3_exec(Store(), statement, nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string why = message != nullptr ? message : "";
    sqlite3_free(message);
    fuzzing::PropertyFailed(statement, __FILE__, __LINE__, why);
  }
}

// Looks the archive up as the store does; false when there is no row.
bool LookUp(StoredRow& row, bool& taken) {
  sqlite3_stmt* find = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(Store(), platform::result_store::kFindRow, -1, &find, nullptr) == SQLITE_OK);
  sqlite3_bind_text(find, 1, kHostPath, -1, SQLITE_STATIC);
  const int code = sqlite3_step(find);
  FUZZ_CHECK(code == SQLITE_ROW || code == SQLITE_DONE);
  taken = code == SQLITE_ROW && platform::result_store::ReadStoredRow(find, kHostPath, row);
  sqlite3_finalize(find);
  return code == SQLITE_ROW;
}

// A row as the store writes it: it reads back, field for field.
void WrittenByTheStore(fuzzing::FuzzInput& input) {
  ArchiveState state;
  state.known = true;
  state.hostPath = kHostPath;
  state.dosPath = Bytes(input);
  state.device = static_cast<std::uint64_t>(Number(input));
  state.inode = static_cast<std::uint64_t>(Number(input));
  state.size = Number(input);
  state.modified = Number(input);
  state.changed = Number(input);
  state.lookedAt = Number(input);
  state.tick = Number(input);
  const std::int64_t context = Number(input);
  const std::int64_t seen = Number(input);
  StoredResult result;
  result.archiveType = input.Byte();
  result.found = input.Flag();
  if (result.found) {
    result.member = input.Part(12);
    if (result.member.empty()) result.member = "FILE_ID.DIZ";
    result.description = Bytes(input);
    if (result.description.size() > platform::result_store::kMostKeptDescription) {
      result.description.resize(platform::result_store::kMostKeptDescription);
    }
  }
  sqlite3_stmt* insert = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(Store(), platform::result_store::kInsertRow, -1, &insert, nullptr) == SQLITE_OK);
  platform::result_store::BindStoredRow(insert, state, context, result, seen);
  FUZZ_CHECK(sqlite3_step(insert) == SQLITE_DONE);
  sqlite3_finalize(insert);

  StoredRow row;
  bool taken = false;
  FUZZ_CHECK(LookUp(row, taken));
  FUZZ_CHECK_ABOUT(taken, state.dosPath + "|" + result.member);
  const ArchiveState& back = row.state;
  FUZZ_CHECK(back.known && back.hostPath == state.hostPath && back.dosPath == state.dosPath);
  FUZZ_CHECK(back.device == state.device && back.inode == state.inode && back.size == state.size);
  FUZZ_CHECK(back.modified == state.modified && back.changed == state.changed);
  FUZZ_CHECK(back.lookedAt == state.lookedAt && back.tick == state.tick);
  FUZZ_CHECK(row.context == context && row.seen == seen);
  FUZZ_CHECK(row.result.archiveType == result.archiveType && row.result.found == result.found);
  FUZZ_CHECK(row.result.member == result.member && row.result.description == result.description);
}

// Binds a value of the kind the input picks.
void BindAny(sqlite3_stmt* insert, int at, fuzzing::FuzzInput& input) {
  switch (input.Byte() % 5) {
    case 0: {
      sqlite3_bind_int64(insert, at, Number(input));
      break;
    }
    case 1: {
      // Small numbers, where the ranges of type and finding lie.
      sqlite3_bind_int64(insert, at, static_cast<std::int8_t>(input.Byte()) + 0x80 * (input.Byte() & 3));
      break;
    }
    case 2: {
      double value = 0;
      const std::int64_t bits = Number(input);
      std::memcpy(&value, &bits, sizeof value);
      sqlite3_bind_double(insert, at, value);
      break;
    }
    case 3: {
      const std::string text = Bytes(input);
      sqlite3_bind_text(insert, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    default: {
      const std::string bytes = Bytes(input);
      sqlite3_bind_blob(insert, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
      break;
    }
  }
}

// What a look-up gives, column by column, straight from the table.
struct Columns {
  int kinds[17] = {};
  std::int64_t type = 0;
  std::int64_t found = 0;
  std::int64_t sum = 0;
  std::size_t descriptionBytes = 0;
};

Columns Read() {
  sqlite3_stmt* select = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(Store(),
                                "SELECT host_path, folder, dos_path, device, inode, size, modified, changed,"
                                " looked_at, tick, context, type, found, member, description, seen, sum"
                                " FROM results",
                                -1, &select, nullptr) == SQLITE_OK);
  FUZZ_CHECK(sqlite3_step(select) == SQLITE_ROW);
  Columns columns;
  for (int i = 0; i < 17; ++i) columns.kinds[i] = sqlite3_column_type(select, i);
  columns.type = sqlite3_column_int64(select, 11);
  columns.found = sqlite3_column_int64(select, 12);
  columns.descriptionBytes = static_cast<std::size_t>(sqlite3_column_bytes(select, 14));
  columns.sum = sqlite3_column_int64(select, 16);
  sqlite3_finalize(select);
  return columns;
}

// A row of any make, under the archive's host path, its sum right for
// what its columns read as when the input asks.
void WrittenByAnyone(fuzzing::FuzzInput& input) {
  sqlite3_stmt* insert = nullptr;
  FUZZ_CHECK(sqlite3_prepare_v2(Store(), platform::result_store::kInsertRow, -1, &insert, nullptr) == SQLITE_OK);
  sqlite3_bind_text(insert, 1, kHostPath, -1, SQLITE_STATIC);
  for (int at = 2; at <= 17; ++at) BindAny(insert, at, input);
  const bool signs = input.Flag();
  const int code = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (code != SQLITE_DONE) return;  // refused by the table itself
  if (signs) {
    // The sum the reader would work out over the row as it reads it.
    sqlite3_stmt* find = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(Store(), platform::result_store::kFindRow, -1, &find, nullptr) == SQLITE_OK);
    sqlite3_bind_text(find, 1, kHostPath, -1, SQLITE_STATIC);
    FUZZ_CHECK(sqlite3_step(find) == SQLITE_ROW);
    ArchiveState state;
    state.hostPath = kHostPath;
    const auto text = [find](int at) {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(find, at));
      return bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(find, at))) : "";
    };
    state.dosPath = text(1);
    state.device = static_cast<std::uint64_t>(sqlite3_column_int64(find, 2));
    state.inode = static_cast<std::uint64_t>(sqlite3_column_int64(find, 3));
    state.size = sqlite3_column_int64(find, 4);
    state.modified = sqlite3_column_int64(find, 5);
    state.changed = sqlite3_column_int64(find, 6);
    state.lookedAt = sqlite3_column_int64(find, 7);
    state.tick = sqlite3_column_int64(find, 8);
    StoredResult result;
    result.archiveType = static_cast<std::uint8_t>(sqlite3_column_int64(find, 10));
    result.found = sqlite3_column_int64(find, 11) != 0;
    result.member = text(12);
    result.description = text(13);
    const auto sum = platform::result_store::RowSum(state, sqlite3_column_int64(find, 9), result);
    sqlite3_finalize(find);
    sqlite3_stmt* sign = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(Store(), "UPDATE results SET sum = ?", -1, &sign, nullptr) == SQLITE_OK);
    sqlite3_bind_int64(sign, 1, static_cast<std::int64_t>(sum));
    FUZZ_CHECK(sqlite3_step(sign) == SQLITE_DONE);
    sqlite3_finalize(sign);
  }

  StoredRow row;
  bool taken = false;
  FUZZ_CHECK(LookUp(row, taken));
  if (!taken) return;
  const Columns columns = Read();
  for (int i = 2; i < 17; ++i) {
    const int kind = i == 2 || i == 13 ? SQLITE_TEXT : i == 14 ? SQLITE_BLOB : SQLITE_INTEGER;
    FUZZ_CHECK_ABOUT(columns.kinds[i] == kind, std::to_string(i));
  }
  FUZZ_CHECK(columns.type >= 0 && columns.type <= 0xFF && columns.type == row.result.archiveType);
  FUZZ_CHECK(columns.found == (row.result.found ? 1 : 0));
  FUZZ_CHECK(row.result.found != row.result.member.empty());
  FUZZ_CHECK(row.result.found || row.result.description.empty());
  FUZZ_CHECK(columns.descriptionBytes == row.result.description.size());
  FUZZ_CHECK(row.result.description.size() <= platform::result_store::kMostKeptDescription);
  FUZZ_CHECK(static_cast<std::uint64_t>(columns.sum) ==
             platform::result_store::RowSum(row.state, row.context, row.result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input{data, size};
  Execute("DELETE FROM results");
  if (input.Flag()) {
    WrittenByTheStore(input);
  } else {
    WrittenByAnyone(input);
  }
  return 0;
}
