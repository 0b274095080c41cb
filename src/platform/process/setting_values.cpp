#include "platform/process/setting_values.h"

#include <array>

#include "platform/process/heap.h"

namespace platform::process {

namespace {

struct NumberSetting {
  std::string_view name;
  std::uint64_t least;
  std::uint64_t most;
  std::string_view unit;  // in the message: "a number of seconds from 0 to 86400"
};

constexpr std::array<NumberSetting, 7> kNumbers{{
    {"LUMVEK_EXTRACT_SECONDS", 1, 86400, ""},
    {"LUMVEK_EXTRACT_BYTES", 1, std::uint64_t{1} << 40, ""},
    {"LUMVEK_EXTRACT_MEMORY", 1, std::uint64_t{1} << 40, ""},
    {"LUMVEK_EXTRACT_PROCESSES", 1, 4096, ""},
    {"LUMVEK_JOBS", 1, 64, ""},
    {"LUMVEK_LOCK_SECONDS", 0, 86400, " of seconds"},
    {"LUMVEK_HEAP", 0, kMaxHeapBytes, " of bytes"},
}};

const NumberSetting* NumberSettingNamed(std::string_view name) {
  for (const NumberSetting& setting : kNumbers) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

// Up to 18 digits and nothing else: no sign, no blank, no hex.
bool ReadPlainNumber(std::string_view text, std::uint64_t& number) {
  if (text.empty() || text.size() > 18) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Appended piece by piece: GCC 12's -O3 takes "\"" + std::string(text)
// for an overlapping copy (-Wrestrict), which stops a Release build.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace

bool CheckSettingValue(std::string_view name, std::string_view value, std::string& problem) {
  std::uint64_t ignored = 0;
  if (NumberSettingNamed(name) != nullptr) return ReadSettingNumber(name, value, ignored, problem);
  if (value.empty()) return true;
  if (name == "LUMVEK_SANDBOX" && value != "require" && value != "fallback") {
    problem = "LUMVEK_SANDBOX: " + Quoted(value) + " is neither require nor fallback";
    return false;
  }
  if (name == "LUMVEK_CACHE" && value != "off" && value.front() != '/') {
    problem = "LUMVEK_CACHE: " + Quoted(value) + " is neither an absolute folder nor off";
    return false;
  }
  return true;
}

bool ReadSettingNumber(std::string_view name, std::string_view text, std::uint64_t& value, std::string& problem) {
  const NumberSetting* setting = NumberSettingNamed(name);
  if (setting == nullptr || text.empty()) return true;
  std::uint64_t number = 0;
  const bool plain = ReadPlainNumber(text, number);
  if (setting->name == "LUMVEK_HEAP") {
    // The heap's two messages: what is no number, and what is too much.
    if (!plain) {
      problem = "LUMVEK_HEAP: " + Quoted(text) + " is not a number of bytes";
      return false;
    }
    if (number > setting->most) {
      problem = "LUMVEK_HEAP: " + std::string(text) + " bytes is more than the most, " + std::to_string(setting->most);
      return false;
    }
  } else if (!plain || number < setting->least || number > setting->most) {
    problem = std::string(name) + ": " + Quoted(text) + " is not a number" + std::string(setting->unit) + " from " +
              std::to_string(setting->least) + " to " + std::to_string(setting->most);
    return false;
  }
  value = number;
  return true;
}

}  // namespace platform::process
