/*
 * Turns the bytes a terminal sends for a key into a character code, or into code 0 with a PC scan
 * code for cursor, editing and function keys. EscapeSequenceComplete tells a reader when to stop
 * collecting bytes; KeyFromBytes then decodes them. Escape sequences it does not know give a key
 * with both values 0.
 */
#include "platform/terminal/terminal_keys.h"

#include <string>

#include "platform/terminal/terminal_cp437.h"

namespace platform::terminal {

namespace {

constexpr char kEscape = '\x1b';

// Scan codes of the PC keyboard.
constexpr int kF1 = 59;  // F1-F10 are 59-68
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;

Key Extended(int scanCode) {
  return Key{0, scanCode};
}

// The final letter of "ESC [ ... X" or "ESC O X" (modifiers ignored).
int ScanCodeForLetter(char letter) {
  switch (letter) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return 0;
  }
}

// "ESC [ n ~" (and "ESC [ n ; m ~" with modifiers).
int ScanCodeForNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      // Number 16 is not used, so F6 to F10 need their own base: 17 gives 64 and 21 gives 68.
      return kF1 + 5 + (number - 17);
    default:
      return 0;
  }
}

Key KeyFromEscapeSequence(std::string_view bytes) {
  if (bytes.size() == 1) return Key{27, 0};
  if (bytes[1] == 'O' && bytes.size() == 3) return Extended(ScanCodeForLetter(bytes[2]));
  // Alt with a key and sequences cut off by the timeout end here.
  if (bytes[1] != '[' || bytes.size() < 3) return Extended(0);
  // The Linux console's F1-F5: "ESC [ [ A" to "ESC [ [ E".
  if (bytes[2] == '[') {
    if (bytes.size() == 4 && bytes[3] >= 'A' && bytes[3] <= 'E') return Extended(kF1 + (bytes[3] - 'A'));
    return Extended(0);
  }
  const char final = bytes.back();
  // Only the last byte counts, so "ESC [ 1 ; 5 C" is the right arrow like "ESC [ C".
  if (final != '~') return Extended(ScanCodeForLetter(final));
  int number = 0;
  // Stops at the first character that is not a digit: "ESC [ 3 ; 5 ~" gives 3, the Delete key. The
  // limit inside keeps a long run of digits from overflowing.
  for (std::size_t at = 2; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
    number = number * 10 + (bytes[at] - '0');
    if (number > 1000) return Extended(0);
  }
  return Extended(ScanCodeForNumber(number));
}

}  // namespace

bool EscapeSequenceComplete(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  if (bytes[1] == 'O') return bytes.size() >= 3;
  if (bytes[1] != '[') return true;  // Alt with a key
  if (bytes.size() >= 3 && bytes[2] == '[') return bytes.size() >= 4;
  const char last = bytes.back();
  // Digits and ";" lie below 40h, so "ESC [ 1 5" stays open until its "~". The size test keeps the
  // "[" itself, 5Bh, from counting as the final byte.
  return bytes.size() >= 3 && last >= 0x40 && last <= 0x7E;
}

Key KeyFromBytes(std::string_view bytes) {
  if (bytes.empty()) return Extended(0);
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == static_cast<unsigned char>(kEscape)) return KeyFromEscapeSequence(bytes);
  // Terminals commonly send 7Fh for Backspace, which is code 8 here.
  if (first == 0x7F) return Key{8, 0};
  if (first == '\n') return Key{13, 0};
  if (first < 0x80) return Key{first, 0};
  const int code = Cp437FromUtf8(bytes);
  return Key{code > 0 ? code : '?', 0};
}

}  // namespace platform::terminal
