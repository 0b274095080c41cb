// The values the run's numeric and enumerated settings take, in one place
// for the two that read them: a run's start (from its environment) and an
// areas file (from its [settings] tables, so that a bad value stops the
// start with the file's line rather than fail its area at night).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::process {

// Whether `value` is one that the setting `name` takes; `problem` says why
// not, in the words of the run's own start-up message. A setting this
// file does not check (a path, a time zone) and an empty value (as unset)
// always pass.
bool CheckSettingValue(std::string_view name, std::string_view value, std::string& problem);

// The number a numeric setting holds: `value` when its text passes
// CheckSettingValue and is not empty, else left as it was.
bool ReadSettingNumber(std::string_view name, std::string_view text, std::uint64_t& value, std::string& problem);

}  // namespace platform::process
