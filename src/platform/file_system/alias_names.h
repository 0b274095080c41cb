// Whether a DOS name is an alias the layer made for a host name DOS cannot
// show. An emulator running a DOS BBS on the same folder makes its own
// aliases, by its own rules and in its own directory order, so an entry
// listed under one of ours may name another file there.
#pragma once

#include <string>
#include <string_view>

namespace platform::file_system {

// True when the existing entry at the DOS path is shown under an alias;
// `hostName` is then the host name behind it.
bool IsAliasOfHostName(std::string_view dosPath, std::string& hostName);

}  // namespace platform::file_system
