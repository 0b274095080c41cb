// A look at a TOML text before the TOML library reads it. The library's
// test for Unicode blanks (toml++ 3.3) runs into undefined behaviour for
// most characters beyond ASCII (U+00A1 to U+0499, among others) wherever it
// looks for a blank: between the tokens, in a key, after a backslash in a
// multi-line text. A valid areas file holds such characters only in the
// texts of its values (names, directories, settings) and in comments, so
// anywhere else one is refused before the library sees it. The library
// also takes for granted that a table's name begins with a key's character
// or a quote (an assumption, not a check, once assertions are compiled
// out): "[[:name]]" is refused here.
#pragma once

#include <string_view>

namespace areas {

struct ScreenedOut {
  int line = 0;  // from 1; 0 when nothing is refused
  const char* what = "";
};

// The first place the library must not read: a byte beyond ASCII outside a
// value's text or a comment, or a table's name that begins with no key's
// character. Where the text is no valid TOML the look errs on the side of
// a refusal.
ScreenedOut ScreenBeforeTheLibrary(std::string_view text);

}  // namespace areas
