// Whole host files named on the Linux command line (the areas file, the
// report, the pages of the web index) rather than through a drive: read whole, written whole.
//
// A report is written to a new file beside its place and renamed over it,
// so a reader never sees half of one and a run that cannot write it leaves
// the earlier one as it was.
#pragma once

#include <string>
#include <string_view>

namespace platform::startup {

// False with one line for the user when the file cannot be read.
bool ReadWholeHostFile(const std::string& path, std::string& bytes, std::string& problem);
// Writes `bytes` to "<path>.new", flushed to the disk, renames it over the
// file and flushes the folder; false with one line for the user. Not
// `durable`: a scratch file that another process of the run reads, which
// no power cut need keep, is renamed into place without the flushes.
bool ReplaceHostFile(const std::string& path, std::string_view bytes, std::string& problem, bool durable = true);
// Whether `path` is a regular file (not a link to one).
bool IsHostFile(const std::string& path);
// A relative path made absolute against the working directory of now.
std::string AbsoluteHostPath(const std::string& path);
// The host path of an existing DOS path, or an empty text.
std::string HostPathOfDosPath(std::string_view dosPath);

// A private directory below TMPDIR or /tmp for one run's own files (mode
// 0711: others pass through to a folder of their own in it, and see no
// names), and its removal with what it holds; empty when it cannot be made.
std::string MakeRunDirectory();
void RemoveRunDirectory(const std::string& path);
// A directory (mode 0700, or `mode` less the umask) made at `path`; true
// when it is there.
bool MakeHostDirectory(const std::string& path, unsigned mode = 0700);
// The file at `path` removed (a link, not what it names); false when it
// is still there.
bool RemoveHostFile(const std::string& path);

// The number of cores the program may run on.
unsigned CoreCount();

}  // namespace platform::startup
