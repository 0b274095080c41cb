// The result store's database file: where it is, whether it may be used,
// opening it and the one warning of a run that cannot use it.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace platform::result_store {

// The folder the environment names ("" with `why` when there is none:
// LUMVEK_CACHE=off, no HOME; `mistaken` when LUMVEK_CACHE names no
// absolute folder).
std::string ResultStoreFolder(std::string& why, bool& mistaken);
// Makes the folder (0700) when missing and checks the folder and the
// database file: a directory or regular file of the user, not writable by
// group or others. False with the reason.
bool CheckStoreFolder(const std::string& folder, const std::string& file, std::string& why);
// Opens the database, sets WAL, the busy timeout, and the tables; nullptr
// with the reason.
sqlite3* OpenStoreDatabase(const std::string& file, std::string& why);

// The warning a store that cannot be used gives, once a run.
void WarnStoreUnusable(std::string_view file, std::string_view why);

}  // namespace platform::result_store
