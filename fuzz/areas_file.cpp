// The areas-file reader over arbitrary text: a file it takes names areas
// whose directories and listings are full upper-case DOS paths on its
// drives, whose names are unique and free of control characters, whose
// switch words are each one whole switch of the area's own (never the
// area, the listing or the help screen), whose command line fits the 126
// characters DOS holds and splits into exactly its words, and of which
// none empties a listing an earlier one writes unless the first of them
// rebuilds it (/o on the first of a shared listing); written back as TOML
// it reads the same. A file it refuses is named with its line in one line that quotes
// no control character. Seeds name the fuzz tree as "@"; the fuzz drives
// are set up again after each input.
#include "areas/areas_file.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_drive.h"
#include "platform/file_system/drives.h"
#include "platform/terminal/terminal_cp437.h"

namespace {

using areas::AreasFile;
using areas::FileArea;

bool HasControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
  }
  return false;
}

bool IsUpperDosPath(const std::string& path) {
  if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') return false;
  for (char c : path) {
    if ((c >= 'a' && c <= 'z') || c == '/' || c == '?') return false;
  }
  return true;
}

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// The switch the command line reads a word as, by its order of tests,
// found anywhere in the word from `from` on; 0 for none.
bool ReadsAsSwitchFrom(const std::string& upper, std::size_t from) {
  for (std::size_t i = from; i + 1 < upper.size(); ++i) {
    if (upper[i] != '/') continue;
    const char letter = upper[i + 1];
    if (std::string_view("XEOT1C").find(letter) != std::string_view::npos) return true;
    if (std::string_view("FPSD").find(letter) != std::string_view::npos && i + 2 < upper.size() && upper[i + 2] == ':')
      return true;
  }
  return false;
}

void CheckSwitch(const std::string& word) {
  std::string upper;
  for (char c : word) upper.push_back(UpperAscii(c));
  FUZZ_CHECK_ABOUT(upper.size() >= 2 && upper[0] == '/', word);
  for (unsigned char c : word) FUZZ_CHECK_ABOUT(c > 0x20 && c != 0x7F, word);
  FUZZ_CHECK_ABOUT(!HasControl(word), word);
  FUZZ_CHECK_ABOUT(upper.find('?') == std::string::npos && upper.find("/H") == std::string::npos, word);
  // The first test that holds takes the word: it must be the switch at its
  // front, whole, and no other may be read in the rest of it.
  const char letter = upper[1];
  switch (letter) {
    case 'X':
    case 'E':
    case 'O':
    case 'T':
      FUZZ_CHECK_ABOUT(upper.size() == 2, word);
      break;
    case '1':
    case 'C':
      FUZZ_CHECK_ABOUT(upper.size() == 2 || upper[2] == ':', word);
      break;
    case 'S':
    case 'D':
      FUZZ_CHECK_ABOUT(upper.size() >= 3 && upper[2] == ':', word);
      break;
    default:
      FUZZ_CHECK_ABOUT(false, word);  // /P:, /F: or no switch at all
  }
  FUZZ_CHECK_ABOUT(!ReadsAsSwitchFrom(upper, 2), word);
}

std::map<std::string, std::string> Effective(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : settings) values[name] = value;
  return values;
}

// A TOML basic string holding the text.
std::string Quoted(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      quoted += std::string("\\u00") + kDigits[byte >> 4] + kDigits[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string WrittenBack(const AreasFile& file) {
  std::string text = "drives = {";
  std::string_view items = file.drives;
  bool first = true;
  while (!items.empty()) {
    const std::string_view item = items.substr(0, items.find(';'));
    items.remove_prefix(std::min(items.size(), item.size() + 1));
    text += std::string(first ? " " : ", ") + std::string(item.substr(0, 1)) + " = " + Quoted(item.substr(2));
    first = false;
  }
  text += " }\n";
  if (file.areasAtOnce != 0) text += "jobs = " + std::to_string(file.areasAtOnce) + "\n";
  char seconds[64];
  std::snprintf(seconds, sizeof(seconds), "%.17g", file.settleSeconds);
  text += std::string("watch = { settle_seconds = ") + seconds;
  std::snprintf(seconds, sizeof(seconds), "%.17g", file.longestSeconds);
  text += std::string(", longest_seconds = ") + seconds + " }\n";
  for (const FileArea& area : file.areas) {
    text += "[[area]]\nname = " + Quoted(area.name) + "\ndirectory = " + Quoted(area.directory) + "\n";
    if (!area.mask.empty()) text += "mask = " + Quoted(area.mask) + "\n";
    text += "listing = " + Quoted(area.listing) + "\nswitches = [";
    for (std::size_t i = 0; i < area.switches.size(); ++i) text += (i == 0 ? "" : ", ") + Quoted(area.switches[i]);
    text += std::string("]\noptional = ") + (area.optional ? "true" : "false") + "\nsettings = {";
    first = true;
    for (const auto& [name, value] : Effective(area.settings)) {
      text += std::string(first ? " " : ", ") + name + " = " + Quoted(value);
      first = false;
    }
    text += " }\n";
  }
  return text;
}

void CheckTaken(const AreasFile& file) {
  FUZZ_CHECK(!file.areas.empty());
  FUZZ_CHECK(file.areasAtOnce <= 256);
  std::set<std::string> names;
  for (const FileArea& area : file.areas) {
    FUZZ_CHECK_ABOUT(!area.name.empty() && !HasControl(area.name), area.name);
    FUZZ_CHECK_ABOUT(names.insert(area.name).second, area.name);
    FUZZ_CHECK_ABOUT(IsUpperDosPath(area.directory) && !HasControl(area.directory), area.directory);
    FUZZ_CHECK_ABOUT(area.directory.size() == 3 || area.directory.back() != '\\', area.directory);
    FUZZ_CHECK_ABOUT(IsUpperDosPath(area.listing) && area.listing.back() != '\\' && !HasControl(area.listing),
                     area.listing);
    FUZZ_CHECK_ABOUT(!HasControl(area.mask) && area.mask.find_first_of("\\/?: ") == std::string::npos, area.mask);
    FUZZ_CHECK(platform::file_system::FindDrive(area.directory[0]) != nullptr);
    FUZZ_CHECK(platform::file_system::FindDrive(area.listing[0]) != nullptr);
    for (const std::string& word : area.switches) CheckSwitch(word);

    // The command line the area's run gets holds its words and no more.
    const std::vector<std::string> words = areas::AreaCommandWords(area);
    FUZZ_CHECK(words.size() == area.switches.size() + 2);
    FUZZ_CHECK(words[0].rfind("/p:" + area.directory, 0) == 0 && words[1] == "/f:" + area.listing);
    std::string tail;
    std::vector<std::string> converted;
    for (const std::string& word : words) {
      converted.push_back(platform::terminal::Cp437FromUtf8Text(word));
      tail += " " + converted.back();
    }
    FUZZ_CHECK_ABOUT(tail.size() <= 126, tail);
    std::vector<std::string> split;
    for (std::size_t at = 0; at < tail.size();) {
      while (at < tail.size() && static_cast<unsigned char>(tail[at]) <= 0x20) ++at;
      std::size_t end = at;
      while (end < tail.size() && static_cast<unsigned char>(tail[end]) > 0x20) ++end;
      if (end > at) split.push_back(tail.substr(at, end - at));
      at = end;
    }
    FUZZ_CHECK_ABOUT(split == converted, tail);
  }
  // An area with /o is the first of its listing, or shares it with a first
  // one that rebuilds it: none empties what an earlier one appended.
  for (const FileArea& area : file.areas) {
    const bool overwrites = std::any_of(area.switches.begin(), area.switches.end(),
                                        [](const std::string& word) { return UpperAscii(word[1]) == 'O'; });
    FUZZ_CHECK_ABOUT(area.overwrites == overwrites, area.name);
    const auto first = std::find_if(file.areas.begin(), file.areas.end(),
                                    [&](const FileArea& other) { return other.listingKey == area.listingKey; });
    FUZZ_CHECK_ABOUT(!overwrites || first->overwrites, area.name);
  }
}

// The drive items, in the order of their letters (a file may name them in
// any order and case).
std::vector<std::string> DriveItems(std::string_view drives) {
  std::vector<std::string> items;
  while (!drives.empty()) {
    items.emplace_back(drives.substr(0, drives.find(';')));
    drives.remove_prefix(std::min(drives.size(), items.back().size() + 1));
  }
  std::sort(items.begin(), items.end());
  return items;
}

bool SameAreas(const AreasFile& a, const AreasFile& b) {
  if (DriveItems(a.drives) != DriveItems(b.drives) || a.areasAtOnce != b.areasAtOnce || a.freeLetter != b.freeLetter ||
      a.settleSeconds != b.settleSeconds || a.longestSeconds != b.longestSeconds || a.areas.size() != b.areas.size())
    return false;
  for (std::size_t i = 0; i < a.areas.size(); ++i) {
    const FileArea& x = a.areas[i];
    const FileArea& y = b.areas[i];
    if (x.name != y.name || x.directory != y.directory || x.mask != y.mask || x.listing != y.listing ||
        x.switches != y.switches || Effective(x.settings) != Effective(y.settings) || x.listingKey != y.listingKey ||
        x.startHost != y.startHost || x.optional != y.optional || x.overwrites != y.overwrites) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::SetUpFuzzDrives();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '@') {
      text += fuzzing::FuzzTreeRoot();
    } else {
      text.push_back(static_cast<char>(data[i]));
    }
  }
  AreasFile file;
  std::string problem;
  if (areas::ReadAreasFile(text, "bbs.toml", file, problem)) {
    CheckTaken(file);
    const std::string back = WrittenBack(file);
    AreasFile again;
    std::string secondProblem;
    FUZZ_CHECK_ABOUT(areas::ReadAreasFile(back, "back.toml", again, secondProblem), back + "\n" + secondProblem);
    FUZZ_CHECK_ABOUT(SameAreas(file, again), back);
  } else {
    FUZZ_CHECK_ABOUT(problem.rfind("bbs.toml:", 0) == 0, problem);
    const std::size_t digits = problem.find_first_not_of("0123456789", 9);
    FUZZ_CHECK_ABOUT(digits > 9 && digits != std::string::npos && problem.compare(digits, 2, ": ") == 0, problem);
    FUZZ_CHECK_ABOUT(!HasControl(problem), problem);
  }
  std::string restoreProblem;
  FUZZ_CHECK(platform::file_system::ConfigureDrives(fuzzing::FuzzDriveTable(), restoreProblem));
  return 0;
}
