// A look at a TOML text before the TOML library reads it. The library's
// test for Unicode blanks (toml++ 3.3) runs into undefined behaviour for
// most characters beyond ASCII (U+00A1 to U+0499, among others) wherever it
// looks for a blank: between the tokens, in a key, after a backslash in a
// multi-line text. A valid areas file holds such characters only in the
// texts of its values (names, directories, settings) and in comments, so
// anywhere else one is refused before the library sees it.
#pragma once

#include <string_view>

namespace app {

// The line (from 1) of the first byte beyond ASCII outside a value's text
// or a comment, or 0 when there is none. Where the text is no valid TOML
// the look errs on the side of a refusal.
int LineOfCharacterOutsideValues(std::string_view text);

}  // namespace app
