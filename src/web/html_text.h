// Text made safe for a page: every byte that comes from an upload or the
// host (a description, a file name, an area's name) is text in the page,
// never markup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/description_canvas.h"

namespace web {

// The glyph of a CP437 byte in UTF-8: the adapter's pictures for the
// control codes (01h a smiling face), 00h a blank.
std::string_view Cp437Glyph(std::uint8_t code);
// CP437 text (a DOS name) in UTF-8.
std::string DosText(std::string_view cp437);

// UTF-8 for an element's content: & < > as references; a byte that is no
// part of a UTF-8 character and a control code other than LF become
// U+FFFD, so that no input makes a page the parser must repair.
std::string EscapeText(std::string_view utf8);
// The same, with " and ' as references too, for a quoted attribute.
std::string EscapeAttribute(std::string_view utf8);
// Every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) as %XX: a host
// name as one segment of a URL.
std::string UrlEncode(std::string_view bytes);

// The canvas as the content of a <pre>: rows joined by LF, each run of one
// colour in a span of its classes (f0-f15 foreground, b1-b15 background,
// bl blink; light grey on black has none).
std::string CanvasHtml(const Canvas& canvas);
// The canvas as plain text (for the search and the newest uploads): rows
// joined by LF, blanks at their ends dropped.
std::string CanvasText(const Canvas& canvas);

}  // namespace web
