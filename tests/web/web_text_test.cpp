#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/text_format.h"
#include "web/description_canvas.h"
#include "web/html_text.h"
#include "web/site_model.h"

namespace {

using web::Canvas;
using web::CanvasHtml;
using web::CanvasText;
using web::DrawDescription;

TEST(Cp437GlyphTest, EveryByteHasOneGlyphOfItsOwn) {
  std::set<std::string> glyphs;
  for (int code = 1; code < 256; ++code) {
    const std::string glyph(web::Cp437Glyph(static_cast<std::uint8_t>(code)));
    ASSERT_FALSE(glyph.empty()) << code;
    // No glyph is a control code a page would have to hide.
    ASSERT_FALSE(glyph.size() == 1 && (static_cast<unsigned char>(glyph[0]) < 0x20 || glyph[0] == 0x7F)) << code;
    glyphs.insert(glyph);
  }
  // 20h and FFh are both blanks (a space, a no-break space); the rest differ.
  EXPECT_EQ(glyphs.size(), 255u);
  EXPECT_EQ(web::Cp437Glyph(0), " ");
}

TEST(Cp437GlyphTest, GlyphsAsTheAdapterDrawsThem) {
  struct Case {
    std::uint8_t code;
    const char* glyph;
  } cases[] = {
      {0x01, "\u263A"}, {0x02, "\u263B"}, {0x03, "\u2665"}, {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x7F, "\u2302"},
      {0x41, "A"},      {0x80, "\u00C7"}, {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"},
      {0xC9, "\u2554"}, {0xCD, "\u2550"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xFB, "\u221A"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) EXPECT_EQ(web::Cp437Glyph(c.code), c.glyph) << int(c.code);
  EXPECT_EQ(web::DosText("\xC9\xCD\xBB\xBA\xC8\xBC"), "\u2554\u2550\u2557\u2551\u255A\u255D");
}

std::vector<std::string> Rows(const Canvas& canvas) {
  std::vector<std::string> rows;
  std::string text = CanvasText(canvas);
  std::size_t at = 0;
  while (!canvas.rows.empty()) {
    const std::size_t end = text.find('\n', at);
    rows.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return rows;
}

TEST(DescriptionCanvasTest, LineControlAsTheConsoleDoes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone", "one\ntwo", {"one", "two"}},
      {"CR overwrites", "abcdef\rXY", {"XYcdef"}},
      {"tab to 8", "a\tb\tc", {"a       b       c"}},
      {"tab at a stop", "12345678\tx", {"12345678        x"}},
      {"backspace", "ab\bX", {"aX"}},
      {"bell dropped", "a\ab", {"ab"}},
      {"Ctrl-Z ends", "text\x1ASAUCE00junk", {"text"}},
      {"empty rows kept inside, dropped at the end", "\r\nA\r\n\r\nB\r\n\r\n\r\n", {"", "A", "", "B"}},
      {"controls as glyphs", "\x01\x02\x0C", {"\u263A\u263B\u2640"}},
      {"nothing", "", {}},
      {"blanks alone", "   \r\n  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(DrawDescription(c.bytes)), c.rows) << c.name;
}

TEST(DescriptionCanvasTest, WiderThan80Wraps80Exactly) {
  const std::string eighty(80, '#');
  // Exactly 80 then a line end: one row, not a row and an empty one.
  EXPECT_EQ(Rows(DrawDescription(eighty + "\r\n" + eighty + "\r\n")), (std::vector<std::string>{eighty, eighty}));
  EXPECT_EQ(Rows(DrawDescription(eighty + "ab")), (std::vector<std::string>{eighty, "ab"}));
  // A tab past column 72 reaches the margin; what follows wraps.
  EXPECT_EQ(Rows(DrawDescription(std::string(75, '-') + "\tZ")), (std::vector<std::string>{std::string(75, '-'), "Z"}));
  // Cursor-forward stops at the margin as well.
  EXPECT_EQ(Rows(DrawDescription("ab\x1B[200Cc")), (std::vector<std::string>{"ab", "c"}));
}

TEST(DescriptionCanvasTest, RowsPastTheCanvasAreCut) {
  std::string many;
  for (int i = 0; i < web::kCanvasRows + 5; ++i) many += "line\r\n";
  const Canvas canvas = DrawDescription(many);
  EXPECT_EQ(canvas.rows.size(), static_cast<std::size_t>(web::kCanvasRows));
  EXPECT_TRUE(canvas.cut);
  std::string exact;
  for (int i = 0; i < web::kCanvasRows; ++i) exact += "line\r\n";
  EXPECT_FALSE(DrawDescription(exact).cut);
}

TEST(DescriptionCanvasTest, AnsiColoursAsVgaClasses) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string html;
  } cases[] = {
      {"plain", "abc", "abc"},
      {"red", "\x1B[31mred", "<span class=\"f4\">red</span>"},
      {"bold is bright", "\x1B[1;31mX", "<span class=\"f12\">X</span>"},
      {"bold then colour", "\x1B[1m\x1B[34mX", "<span class=\"f9\">X</span>"},
      {"normal intensity", "\x1B[1;32mA\x1B[22mB", "<span class=\"f10\">A</span><span class=\"f2\">B</span>"},
      {"background", "\x1B[44;37mX", "<span class=\"b1\">X</span>"},
      {"default colours", "\x1B[33;41mA\x1B[39;49mB", "<span class=\"f6 b4\">A</span>B"},
      {"reset", "\x1B[1;33;44mA\x1B[0mB\x1B[mC", "<span class=\"f14 b1\">A</span>BC"},
      {"reverse", "\x1B[7mX", "<span class=\"f0 b7\">X</span>"},
      {"blink", "\x1B[5mX", "<span class=\"bl\">X</span>"},
      {"bright codes", "\x1B[96;101mX", "<span class=\"f11 b12\">X</span>"},
      {"cursor forward", "a\x1B[3Cb", "a   b"},
      {"cursor forward of none is one", "a\x1B[Cb", "a b"},
      {"other CSI dropped", "\x1B[2J\x1B[1;1H\x1B[?25lX\x1B[K", "X"},
      {"private C is no cursor forward", "a\x1B[?5Cb", "ab"},
      {"OSC to BEL", "\x1B]0;title\x07X", "X"},
      {"OSC to ST", "\x1B]8;;http://x\x1B\\link", "link"},
      {"string sequence unended", "X\x1BPqdata", "X"},
      {"two-byte escapes",
       "\x1B(BA\x1B"
       "7B\x1B"
       "cC",
       "ABC"},
      {"ESC at the end", "X\x1B", "X"},
      {"CSI at the end", "X\x1B[31", "X"},
      {"markup in colour is text", "\x1B[35m<b>&", "<span class=\"f5\">&lt;b&gt;&amp;</span>"},
  };
  for (const Case& c : cases) EXPECT_EQ(CanvasHtml(DrawDescription(c.bytes)), c.html) << c.name;
}

TEST(HtmlTextTest, EscapesEveryMarkupCharacter) {
  struct Case {
    std::string in;
    std::string text;
    std::string attribute;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a&b", "a&amp;b", "a&amp;b"},
      {"\"x' onerror='y\"", "\"x' onerror='y\"", "&quot;x&#39; onerror=&#39;y&quot;"},
      {"\xC3\xA9\xE2\x95\x94", "\xC3\xA9\xE2\x95\x94", "\xC3\xA9\xE2\x95\x94"},
      // Not UTF-8: a lone continuation, a cut sequence, an overlong '<', a
      // surrogate, C0 and C1 controls.
      {"a\x80z", "a\uFFFDz", "a\uFFFDz"},
      {"a\xE2\x95", "a\uFFFD\uFFFD", "a\uFFFD\uFFFD"},
      {"\xC0\xBC", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\uFFFD\uFFFD\uFFFD"},
      {std::string("a\0b\x1B\x7F", 5), "a\uFFFDb\uFFFD\uFFFD", "a\uFFFDb\uFFFD\uFFFD"},
      {"\xC2\x9B", "\uFFFD\uFFFD", "\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(web::EscapeText(c.in), c.text) << c.in;
    EXPECT_EQ(web::EscapeAttribute(c.in), c.attribute) << c.in;
  }
}

TEST(HtmlTextTest, HostNamesAsOneUrlSegment) {
  struct Case {
    std::string name;
    std::string encoded;
  } cases[] = {
      {"utils-1.0_b~x.zip", "utils-1.0_b~x.zip"},
      {"Long Name.zip", "Long%20Name.zip"},
      {"a/b?c#d&e=f", "a%2Fb%3Fc%23d%26e%3Df"},
      {"javascript:alert(1)", "javascript%3Aalert%281%29"},
      {"\"><img src=x>.zip", "%22%3E%3Cimg%20src%3Dx%3E.zip"},
      {"caf\xC3\xA9.zip", "caf%C3%A9.zip"},
      {"bad\xFF.zip", "bad%FF.zip"},
      {"100%.zip", "100%25.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(web::UrlEncode(c.name), c.encoded) << c.name;
}

TEST(SiteModelTest, SlugsAndNames) {
  struct Case {
    std::string name;
    std::string slug;
  } cases[] = {
      {"utils", "utils"},
      {"Utils & Tools", "utils-tools"},
      {"C:\\FILES\\UTILS", "c-files-utils"},
      {"---", "area"},
      {"", "area"},
      {"<script>", "script"},
      {"caf\xC3\xA9", "caf"},
  };
  for (const Case& c : cases) EXPECT_EQ(web::Slug(c.name), c.slug) << c.name;
  EXPECT_EQ(web::PageName("utils", 0), "area-utils.html");
  EXPECT_EQ(web::PageName("utils", 2), "area-utils.3.html");
  // 2024-03-05 13:47:58
  const std::uint32_t packed = ((44u << 9 | 3u << 5 | 5u) << 16) | (13u << 11 | 47u << 5 | 29u);
  EXPECT_EQ(text::IsoDateTime(packed), "2024-03-05T13:47:58");
}

TEST(SiteModelTest, AnAreaPartKeepsEveryByte) {
  std::vector<web::SiteFile> files(2);
  files[0].dosName = "CAF\x82.ZIP";
  files[0].hostName = "caf\xC3\xA9 \xFF.zip";
  files[0].size = 1234567890123;
  files[0].dateTime = 0x58654321;
  files[0].described = true;
  for (int byte = 0; byte < 256; ++byte) files[0].description += static_cast<char>(byte);
  files[1].dosName = "NONE.ZIP";
  std::vector<web::SiteFile> back;
  ASSERT_TRUE(web::ReadAreaPart(web::AreaPartText(files), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].dosName, files[0].dosName);
  EXPECT_EQ(back[0].hostName, files[0].hostName);
  EXPECT_EQ(back[0].description, files[0].description);
  EXPECT_EQ(back[0].size, files[0].size);
  EXPECT_EQ(back[0].dateTime, files[0].dateTime);
  EXPECT_TRUE(back[0].described);
  EXPECT_FALSE(back[1].described);
  EXPECT_FALSE(web::ReadAreaPart("{\"files\":[{\"dosName\":1}]}", back));
  EXPECT_FALSE(web::ReadAreaPart("not json", back));
}

TEST(SiteModelTest, AnAreaSummaryReadsBack) {
  web::SiteArea area;
  area.name = "utils";
  area.url = "https://bbs.example/files/utils/";
  for (std::size_t i = 0; i < web::kFilesPerPage + 1; ++i) {
    web::SiteFile file;
    file.dosName = "F" + std::to_string(i) + ".ZIP";
    file.hostName = "f " + std::to_string(i) + ".zip";
    file.size = 10;
    file.dateTime = static_cast<std::uint32_t>(0x50000000 + i);
    file.described = i % 2 == 0;
    file.description = "\x1B[31mred\x1B[0m line\r\n";
    area.files.push_back(file);
  }
  web::AreaSummary summary = web::SummaryOf(area, "utils");
  summary.built = "2024-01-02 03:04";
  ASSERT_EQ(summary.pages, (std::vector<std::string>{"area-utils.html", "area-utils.2.html"}));
  EXPECT_EQ(summary.entries[0].download, "https://bbs.example/files/utils/f%200.zip");
  EXPECT_EQ(summary.entries[0].text, "red line");
  EXPECT_EQ(summary.entries[1].text, "");
  EXPECT_EQ(summary.entries.back().page, "area-utils.2.html#f201");
  EXPECT_EQ(summary.bytes, 2010);
  web::AreaSummary back;
  ASSERT_TRUE(web::ReadAreaData(web::AreaDataText(summary), back));
  EXPECT_EQ(web::AreaDataText(back), web::AreaDataText(summary));
  EXPECT_FALSE(web::ReadAreaData("{\"name\":\"x\"}", back));
}

}  // namespace
