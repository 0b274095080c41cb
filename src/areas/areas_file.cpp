#include "areas/areas_file.h"

#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "areas/toml_scan.h"
#include "areas/toml_screen.h"
#include "platform/file_system/drives.h"
#include "platform/process/setting_values.h"
#include "platform/terminal/terminal_cp437.h"
#include "run_state/settings.h"

namespace areas {

namespace {

constexpr std::size_t kMostTail = 126;
constexpr std::string_view kArrayError = "Error while parsing array:";
constexpr std::string_view kSettingNames[] = {"LUMVEK_EXTRACT_SECONDS",
                                              "LUMVEK_EXTRACT_BYTES",
                                              "LUMVEK_EXTRACT_MEMORY",
                                              "LUMVEK_EXTRACT_PROCESSES",
                                              "LUMVEK_JOBS",
                                              "LUMVEK_LOCK_SECONDS",
                                              "LUMVEK_HEAP",
                                              "LUMVEK_CLOCK",
                                              "LUMVEK_EXTRACTORS",
                                              "LUMVEK_CACHE",
                                              "LUMVEK_SANDBOX",
                                              "PKTMP",
                                              "TMPDIR",
                                              "TZ",
                                              "PATH"};

// The length of the control character at the front of `text` (C0, DEL,
// or C1 written in UTF-8), or 0. One in a text the table, the progress
// lines or a message prints would reach the sysop's terminal as a command.
std::size_t ControlLength(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && text.size() > 1 && static_cast<unsigned char>(text[1]) >= 0x80 &&
      static_cast<unsigned char>(text[1]) <= 0x9F) {
    return 2;
  }
  return 0;
}

bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ControlLength(text.substr(i)) != 0) return true;
  }
  return false;
}

// The text as a message may show it: each byte of a control character as
// \xNN.
std::string Shown(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = ControlLength(text.substr(i));
    if (length == 0) {
      shown += text[i++];
      continue;
    }
    for (std::size_t end = i + length; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      shown += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
    }
  }
  return shown;
}

struct Reader {
  std::string source;
  std::string problem;
  std::map<char, std::string> roots{{'C', "/"}};

  bool Fail(const toml::node& node, const std::string& what) {
    return Fail(static_cast<int>(node.source().begin.line), what);
  }
  bool Fail(int line, const std::string& what) {
    // What it quotes from the file shows its control characters as \xNN.
    problem = source + ":" + std::to_string(line) + ": " + Shown(what);
    return false;
  }
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool IsFullDosPath(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\' &&
         path.find('/') == std::string_view::npos && path.find('?') == std::string_view::npos;
}

// Which switch the command line takes the word for, by its order of tests.
char SwitchOf(const std::string& upper) {
  for (char letter : std::string_view("XEOT1C")) {
    if (upper.find(std::string{'/', letter}) != std::string::npos) return letter;
  }
  for (char letter : std::string_view("FPSD")) {
    if (upper.find(std::string{'/', letter, ':'}) != std::string::npos) return letter;
  }
  return 0;
}

bool ReadSettings(Reader& reader, const toml::node& node, std::vector<std::pair<std::string, std::string>>& settings) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return reader.Fail(node, "settings must be a table of NAME = value");
  for (const auto& [key, value] : *table) {
    const std::string name(key.str());
    if (std::find(std::begin(kSettingNames), std::end(kSettingNames), name) == std::end(kSettingNames)) {
      return reader.Fail(value, "unknown setting " + name);
    }
    std::string text;
    if (const auto* string = value.as_string()) {
      text = string->get();
    } else if (const auto* number = value.as_integer()) {
      text = std::to_string(number->get());
    } else {
      return reader.Fail(value, name + " must be a string or a whole number");
    }
    // Checked as the area's run would check it at its start, but now,
    // before any area runs.
    if (std::string why; !platform::process::CheckSettingValue(name, text, why)) return reader.Fail(value, why);
    settings.emplace_back(name, text);
  }
  return true;
}

bool ReadWatch(Reader& reader, const toml::node& node, AreasFile& file) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return reader.Fail(node, "watch must be a table of settle_seconds and longest_seconds");
  for (const auto& [key, value] : *table) {
    const std::string name(key.str());
    if (name != "settle_seconds" && name != "longest_seconds") {
      return reader.Fail(value, "unknown key " + name + " in watch");
    }
    const std::optional<double> seconds = value.value<double>();
    if (!seconds || !(*seconds >= 0.1 && *seconds <= 3600)) {
      return reader.Fail(value, name + " must be a number of seconds from 0.1 to 3600");
    }
    (name == "settle_seconds" ? file.settleSeconds : file.longestSeconds) = *seconds;
  }
  if (file.longestSeconds < file.settleSeconds) return reader.Fail(node, "longest_seconds is below settle_seconds");
  return true;
}

bool ReadDrives(Reader& reader, const toml::node& node, std::string& drives) {
  const toml::table* table = node.as_table();
  if (table == nullptr) return reader.Fail(node, "drives must be a table of LETTER = \"/host/directory\"");
  reader.roots.clear();
  drives.clear();
  for (const auto& [key, value] : *table) {
    const std::string letter = Upper(key.str());
    const auto* text = value.as_string();
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z') return reader.Fail(value, "a drive is one letter");
    if (text == nullptr || text->get().find(';') != std::string::npos) {
      return reader.Fail(value, "drive " + letter + " must be a text such as \"/srv/bbs\" or \"/srv/cd:cdrom\"");
    }
    const std::string item = text->get();
    reader.roots[letter[0]] = item.substr(0, item.find(':'));
    drives += (drives.empty() ? "" : ";") + letter + "=" + item;
  }
  // A drive that does not exist here is most often the example's, copied
  // unedited: say which file to edit.
  std::string why;
  if (!platform::file_system::ConfigureDrives(drives, why)) {
    return reader.Fail(node, why + ": edit " + reader.source + " for this machine's drives");
  }
  return true;
}

// The host's view of a DOS path, by the roots of the drives.
std::string HostKey(const Reader& reader, const std::string& dosPath) {
  std::string key = reader.roots.at(dosPath[0]);
  std::string rest = dosPath.substr(3);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return key + (key.ends_with('/') ? "" : "/") + rest;
}

// The base of an area's download links: a web address or a path of the
// site's server; nothing a browser would run.
bool IsDownloadBase(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://") && !url.starts_with("/")) return false;
  return !HasControlCharacter(url) && url.find(' ') == std::string_view::npos;
}

// Where each key of an area stands, so a problem with its value names
// that line.
struct KeyLines {
  int area = 0;
  std::map<std::string, int, std::less<>> ofKey;
  std::vector<int> ofSwitch;

  int At(std::string_view key) const { return ofKey.count(key) != 0 ? ofKey.find(key)->second : area; }
};

// The area's keys as the table gives them, each of the right kind.
bool ReadAreaKeys(Reader& reader, const toml::table& table, FileArea& area, KeyLines& lines) {
  for (const auto& [key, value] : table) {
    const std::string_view name = key.str();
    lines.ofKey[std::string(name)] = static_cast<int>(value.source().begin.line);
    if (name == "switches") {
      const toml::array* words = value.as_array();
      if (words == nullptr) return reader.Fail(value, "switches must be a list of texts");
      for (const toml::node& word : *words) {
        if (!word.is_string()) return reader.Fail(word, "switches must be a list of texts");
        area.switches.push_back(word.as_string()->get());
        lines.ofSwitch.push_back(static_cast<int>(word.source().begin.line));
      }
      continue;
    }
    if (name == "settings") {
      if (!ReadSettings(reader, value, area.settings)) return false;
      continue;
    }
    if (name == "optional") {
      if (!value.is_boolean()) return reader.Fail(value, "optional must be true or false");
      area.optional = value.as_boolean()->get();
      continue;
    }
    const auto* text = value.as_string();
    if (name == "url") {
      if (text == nullptr || !IsDownloadBase(text->get())) {
        return reader.Fail(value,
                           "url must be a text that begins with http://, https:// or /, without blanks or "
                           "control characters");
      }
      area.url = text->get();
      continue;
    }
    if (name != "name" && name != "directory" && name != "mask" && name != "listing") {
      return reader.Fail(value, "unknown key " + std::string(name) + " in an area");
    }
    if (text == nullptr) return reader.Fail(value, std::string(name) + " must be a text");
    if (name == "name") area.name = text->get();
    if (name == "directory") area.directory = Upper(text->get());
    if (name == "mask") area.mask = Upper(text->get());
    if (name == "listing") area.listing = Upper(text->get());
  }
  return true;
}

// A directory, and no text key with a control character or (but the
// name) a blank.
bool CheckAreaTexts(Reader& reader, const FileArea& area, const KeyLines& lines) {
  if (area.directory.empty()) return reader.Fail(area.line, "the area has no directory");
  for (const auto& [key, value] : {std::pair<std::string_view, const std::string*>{"name", &area.name},
                                   {"directory", &area.directory},
                                   {"mask", &area.mask},
                                   {"listing", &area.listing}}) {
    if (HasControlCharacter(*value)) {
      return reader.Fail(lines.At(key), std::string(key) + " \"" + *value + "\" holds a control character");
    }
    // The run splits its command line at blanks: 'C:\A C:\B' would list C:\B.
    if (key != "name" && value->find(' ') != std::string::npos) {
      return reader.Fail(lines.At(key), std::string(key) + " \"" + *value + "\" holds a blank");
    }
  }
  return true;
}

// The directory, the mask and the listing as full DOS paths on the file's
// drives; the listing and the name get their defaults.
bool CheckAreaPaths(Reader& reader, FileArea& area, const KeyLines& lines) {
  if (!IsFullDosPath(area.directory)) {
    return reader.Fail(lines.At("directory"),
                       "directory " + area.directory + " is not a full DOS path such as C:\\FILES");
  }
  while (area.directory.size() > 3 && area.directory.back() == '\\') area.directory.pop_back();
  if (!area.mask.empty() && (area.mask.find_first_of("\\/?: ") != std::string::npos || area.mask.size() > 12)) {
    return reader.Fail(lines.At("mask"), "mask " + area.mask + " is not a DOS file mask such as *.ZIP");
  }
  if (area.listing.empty()) area.listing = area.directory + (area.directory.size() > 3 ? "\\" : "") + "FILES.BBS";
  if (!IsFullDosPath(area.listing) || area.listing.back() == '\\') {
    return reader.Fail(lines.At("listing"), "listing " + area.listing + " is not a full DOS path of a file");
  }
  for (const std::string* path : {&area.directory, &area.listing}) {
    if (reader.roots.count((*path)[0]) == 0) {
      return reader.Fail(lines.At(path == &area.directory ? "directory" : "listing"),
                         std::string("drive ") + (*path)[0] + ": of " + *path + " is not in drives");
    }
  }
  if (area.name.empty()) area.name = area.directory + (area.mask.empty() ? "" : "\\" + area.mask);
  return true;
}

// Each switch word one whole switch of the area's own.
bool CheckAreaSwitches(Reader& reader, const FileArea& area, const KeyLines& lines) {
  for (std::size_t i = 0; i < area.switches.size(); ++i) {
    const std::string& word = area.switches[i];
    const std::string upper = Upper(word);
    const int line = lines.ofSwitch[i];
    // The run splits its command line at blanks and control characters:
    // "/o /p:C:\OTHER" would be two switches, one of them the area.
    if (HasControlCharacter(word) || word.find(' ') != std::string::npos) {
      return reader.Fail(line, "switch \"" + word + "\" holds a blank or a control character: one switch to a word");
    }
    if (upper.find('?') != std::string::npos || upper.find("/H") != std::string::npos) {
      return reader.Fail(line, "switch " + word + " would show the help screen");
    }
    const char taken = SwitchOf(upper);
    if (upper.empty() || upper[0] != '/' || taken == 'P' || taken == 'F' || taken == 0) {
      return reader.Fail(line, "switch " + word + " is not one of the area's: the directory and the listing " +
                                   "have keys of their own");
    }
    // "/1:45/f:C:\PWN.TXT" is read as /1 alone, but a switch the file
    // checks is the whole word.
    if (!run_state::IsWholeSwitch(upper, taken) || SwitchOf(upper.substr(2)) != 0) {
      return reader.Fail(line, "switch " + word + " is more than one switch: one switch to a word");
    }
  }
  return true;
}

// The command line the area's keys make fits DOS's command tail.
bool CheckAreaCommandLine(Reader& reader, const FileArea& area) {
  std::string tail;
  for (const std::string& word : AreaCommandWords(area)) tail += " " + platform::terminal::Cp437FromUtf8Text(word);
  if (tail.size() > kMostTail) {
    return reader.Fail(area.line, "the area's command line passes the 126 characters DOS holds");
  }
  return true;
}

bool ReadArea(Reader& reader, const toml::table& table, const std::vector<std::pair<std::string, std::string>>& common,
              FileArea& area) {
  area.line = static_cast<int>(table.source().begin.line);
  area.settings = common;
  KeyLines lines;
  lines.area = area.line;
  if (!ReadAreaKeys(reader, table, area, lines)) return false;
  if (!CheckAreaTexts(reader, area, lines)) return false;
  if (!CheckAreaPaths(reader, area, lines)) return false;
  if (!CheckAreaSwitches(reader, area, lines)) return false;
  if (!CheckAreaCommandLine(reader, area)) return false;
  area.overwrites = std::any_of(area.switches.begin(), area.switches.end(),
                                [](const std::string& word) { return SwitchOf(Upper(word)) == 'O'; });
  area.listingKey = HostKey(reader, area.listing);
  area.startHost = reader.roots.at(area.directory[0]);
  return true;
}

const FileArea* FirstOfListing(const std::vector<FileArea>& areas, const FileArea& area) {
  for (const FileArea& other : areas) {
    if (other.listingKey == area.listingKey) return &other;
  }
  return nullptr;
}

bool CheckSharing(Reader& reader, const std::vector<FileArea>& areas) {
  for (std::size_t later = 0; later < areas.size(); ++later) {
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const FileArea& a = areas[earlier];
      const FileArea& b = areas[later];
      if (a.name == b.name) {
        return reader.Fail(
            b.line, "a second area named \"" + b.name + "\" (the first is on line " + std::to_string(a.line) + ")");
      }
      // The first area of a listing says whether it is rebuilt (its /o)
      // or appended to; a later /o alone would empty the earlier ones.
      if (a.listingKey == b.listingKey && b.overwrites && !a.overwrites && FirstOfListing(areas, a) == &a) {
        return reader.Fail(b.line, "area \"" + b.name + "\" has /o but shares its listing with area \"" + a.name +
                                       "\" (line " + std::to_string(a.line) + "), which comes first and has " +
                                       "none: put /o on the first area, which rebuilds the listing for all of them");
      }
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> AreaCommandWords(const FileArea& area) {
  std::vector<std::string> words;
  std::string directory = area.directory;
  if (!area.mask.empty()) directory += (directory.size() > 3 ? "\\" : "") + area.mask;
  words.push_back("/p:" + directory);
  words.push_back("/f:" + area.listing);
  words.insert(words.end(), area.switches.begin(), area.switches.end());
  return words;
}

bool ReadAreasFile(std::string_view text, std::string_view sourceName, AreasFile& file, std::string& problem) {
  Reader reader;
  reader.source = std::string(sourceName);
  file = AreasFile{};
  file.drives = "C=/";
  if (const ScreenedOut refused = ScreenBeforeTheLibrary(text); refused.line != 0) {
    problem = reader.source + ":" + std::to_string(refused.line) + ": " + refused.what;
    return false;
  }
  toml::parse_result parsed = toml::parse(text, sourceName);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    const int line = static_cast<int>(error.source().begin.line);
    const int column = static_cast<int>(error.source().begin.column);
    std::string_view what = error.description();
    // The parser notices an open array only where something cannot belong
    // to it: say where it was opened, and what was seen where.
    const int opened = what.starts_with(kArrayError) ? OpenArrayLine(text, line, column) : 0;
    if (opened != 0 && opened != line) {
      what.remove_prefix(kArrayError.size());
      problem = reader.source + ":" + std::to_string(opened) + ": the array begun here is not closed (line " +
                std::to_string(line) + ":" + Shown(what) + ")";
      return false;
    }
    problem = reader.source + ":" + std::to_string(line) + ": " + Shown(error.description());
    return false;
  }
  const toml::table& top = parsed.table();
  std::vector<std::pair<std::string, std::string>> common;
  const toml::array* areas = nullptr;
  for (const auto& [key, value] : top) {
    const std::string_view name = key.str();
    bool ok = true;
    if (name == "drives") {
      ok = ReadDrives(reader, value, file.drives);
    } else if (name == "settings") {
      ok = ReadSettings(reader, value, common);
    } else if (name == "jobs") {
      const auto* jobs = value.as_integer();
      if (jobs == nullptr || jobs->get() < 1 || jobs->get() > 256) {
        ok = reader.Fail(value, "jobs must be a whole number from 1 to 256");
      } else {
        file.areasAtOnce = static_cast<unsigned>(jobs->get());
      }
    } else if (name == "watch") {
      ok = ReadWatch(reader, value, file);
    } else if (name == "web") {
      const auto* folder = value.as_string();
      if (folder == nullptr || !folder->get().starts_with("/") || HasControlCharacter(folder->get())) {
        ok = reader.Fail(value, "web must be the full host path of a folder, such as \"/var/www/bbs\"");
      } else {
        file.web = folder->get();
      }
    } else if (name == "area") {
      areas = value.as_array();
      if (areas == nullptr || !areas->is_array_of_tables()) ok = reader.Fail(value, "areas are [[area]] tables");
    } else {
      ok = reader.Fail(value, "unknown key " + std::string(name));
    }
    if (!ok) {
      problem = reader.problem;
      return false;
    }
  }
  std::string why;
  if (top.find("drives") == top.end() && !platform::file_system::ConfigureDrives(file.drives, why)) {
    problem = reader.source + ":1: " + why;
    return false;
  }
  if (areas == nullptr || areas->empty()) {
    problem = reader.source + ":1: the file names no [[area]]";
    return false;
  }
  for (const toml::node& node : *areas) {
    FileArea area;
    if (!ReadArea(reader, *node.as_table(), common, area)) {
      problem = reader.problem;
      return false;
    }
    file.areas.push_back(std::move(area));
  }
  for (char letter = 'Y'; letter >= 'A' && file.freeLetter == 0; --letter) {
    if (reader.roots.count(letter) == 0) file.freeLetter = letter;
  }
  if (!CheckSharing(reader, file.areas)) {
    problem = reader.problem;
    return false;
  }
  return true;
}

}  // namespace areas
