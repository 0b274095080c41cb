/*
 * Pins down how strings of fixed capacity behave at their limits: whatever does not fit is cut off
 * at the end, without an error, whether it comes by construction, conversion or appending. The
 * capacities relied on are 12 for NameText, 79 for PathText and 255 for Text. Positions and
 * lengths beyond the text are tolerated as well.
 */
#include "text/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace listing {
namespace {

TEST(ShortStringTest, StoringALongerValueKeepsItsFirstCharacters) {
  text::NameText name("LONGFILENAME.ZIP");
  EXPECT_EQ(name.str(), "LONGFILENAME");
  text::PathText path(std::string(100, 'x'));
  EXPECT_EQ(path.size(), 79u);
  text::Text line(std::string(300, 'y'));
  EXPECT_EQ(line.size(), 255u);
  // Converting between capacities cuts in the same way as storing a plain string.
  text::ShortString<3> prefix = text::PathText(" + more");
  EXPECT_EQ(prefix.str(), " + ");
}

TEST(ShortStringTest, GrowingStopsAtCapacity) {
  text::ShortString<4> text("ab");
  text += "cdef";
  EXPECT_EQ(text.str(), "abcd");
  text.push_back('e');
  text += 'f';
  EXPECT_EQ(text.str(), "abcd");
  // One character less makes room for exactly one of the two that follow, so "abc" takes the x and
  // drops the y.
  text.pop_back();
  text += "xy";
  EXPECT_EQ(text.str(), "abcx");
}

TEST(ShortStringTest, ConcatenationGivesA255CharacterText) {
  text::NameText name("X.ZIP");
  text::PathText dir("C:\\FILES\\");
  text::Text joined = dir + name;
  EXPECT_EQ(joined.str(), "C:\\FILES\\X.ZIP");
  // Of the 300 characters 255 stay, which leaves 55 of the b's; from position 195 on that is five
  // a's and then those 55.
  text::Text big = text::Text(std::string(200, 'a')) + std::string(100, 'b');
  EXPECT_EQ(big.size(), 255u);
  EXPECT_EQ(big.view().substr(195), std::string(5, 'a') + std::string(55, 'b'));
  EXPECT_EQ(("<" + name + '>').str(), "<X.ZIP>");
}

TEST(ShortStringTest, EraseAndResizeStayInsideTheText) {
  text::Text text("C:\\FILES\\X.ZIP");
  text.erase(0, 3);
  EXPECT_EQ(text.str(), "FILES\\X.ZIP");
  text.erase(5, 100);
  EXPECT_EQ(text.str(), "FILES");
  // A position behind the end does nothing, where std::string would throw. Resizing to 200 below
  // does not lengthen the text either.
  text.erase(9, 1);
  EXPECT_EQ(text.str(), "FILES");
  text.resize(200);
  EXPECT_EQ(text.str(), "FILES");
  text.resize(2);
  EXPECT_EQ(text.str(), "FI");
}

TEST(ShortStringTest, ComparesAsUnsignedBytes) {
  // Code page 437 letters (0x80 and up) sort after ASCII.
  EXPECT_TRUE(text::Text("Z") < text::Text("\x80"));
  EXPECT_TRUE(text::Text("AB") < text::Text("ABC"));
  EXPECT_FALSE(text::Text("ABC") < text::Text("AB"));
  EXPECT_TRUE(text::NameText("A.ZIP") == text::PathText("A.ZIP"));
  // The result is exactly 1, not just positive. As signed characters 0xE1 would be negative and
  // sort before "a".
  EXPECT_EQ(text::CompareText("\xE1", "a"), 1);
  EXPECT_EQ(text::CompareText("", ""), 0);
}

TEST(ShortStringTest, SelfAssignmentFromItsOwnTailWorks) {
  text::Text text("\\$$FM$$");
  // Source and target share one buffer here, so the copy has to cope with overlapping bytes.
  text = text.view().substr(1);
  EXPECT_EQ(text.str(), "$$FM$$");
  // The length of the view must be settled before the text grows: 6 characters become 12.
  text += text.view();
  EXPECT_EQ(text.str(), "$$FM$$$$FM$$");
}

}  // namespace
}  // namespace listing
