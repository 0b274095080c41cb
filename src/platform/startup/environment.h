// The DOS environment the program reads: PATH in DOS form followed by the
// bundled extractors' directory, and PKTMP (a host value shown in DOS form;
// when unset, a private directory made for the run and removed at exit).
//
// Every other host variable is passed as it is, names unchanged, in the
// host's order. PATH keeps the host elements that lie on a drive with room
// for "\PKUNZIP.EXE" after them within 79 characters (relative and empty
// ones are dropped), then the extractors' directory, which is left out when
// it does not exist. A host PKTMP ending in "/" keeps a trailing
// backslash, since that decides whether the work directory goes inside the
// directory or beside it; one on no drive is dropped. An empty PKTMP counts
// as unset. The private directory ("LVxxxxxx", mode 0700) is shown with a
// trailing backslash. When no drive the run may write holds it within a DOS
// path (TMPDIR outside every drive, say, as with C=/srv/bbs), it becomes
// the root of a removable drive of its own, the last free letter: Y: when the
// extractors' directory took Z:. Only with every letter taken is it removed
// again and PKTMP left unset. A host PKTMP whose DOS form would pass 79
// characters is not shown, since a cut value names another directory. It is removed only by the process that made it,
// and only while it is still the directory that was made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::startup {

// Builds the DOS environment from the host one. `extractorsHostDirectory`
// is the directory of the bundled extractors; when no drive holds it, or
// its DOS form leaves no room for "\PKUNZIP.EXE" within 79 characters, it
// is mapped as a read-only removable drive (Z:, or the last free letter).
void BuildDosEnvironment(const std::string& extractorsHostDirectory);
// The same from a given host environment ("NAME=value" texts); TMPDIR is
// read from it too.
void BuildDosEnvironment(const std::vector<std::string>& hostEnvironment, const std::string& extractorsHostDirectory);

// The value of a DOS environment variable (names compare upper case), or
// an empty text when it is not set.
std::string GetEnvironmentVariable(std::string_view name);
// "NAME=value" texts, in order.
const std::vector<std::string>& DosEnvironment();

// The host directory of the bundled extractors: LUMVEK_EXTRACTORS, else the
// folder "extractors" beside the running binary (the build tree), else
// "../libexec/lumvek" from the binary's folder (installed in bin/).
std::string DefaultExtractorsDirectory();

// True when DefaultExtractorsDirectory names an existing directory.
bool ExtractorsDirectoryExists();

// Removes the private PKTMP directory, if one was made; safe to call twice.
void RemovePrivateTemp();

}  // namespace platform::startup
