// The console text stream: characters at the cursor in the text attribute,
// with the control codes of the PC console. In plain mode the same text also
// goes to stdout as lines.
#include "console/console.h"
#include "platform/terminal.h"

namespace console {

namespace {

constexpr char kBell = 0x07;
constexpr char kBackspace = 0x08;

void LineFeed(platform::Screen& screen) {
  if (screen.cursorRow < screen.window.bottom) {
    ++screen.cursorRow;
  } else {
    platform::ScrollWindowUp(screen, screen.textAttribute);
  }
}

void PutCharacter(platform::Screen& screen, char c) {
  platform::PutCell(screen, platform::CellIndex(screen, screen.cursorRow, screen.cursorColumn),
                    platform::ScreenCell{static_cast<std::uint8_t>(c), screen.textAttribute});
  if (screen.cursorColumn < screen.window.right) {
    ++screen.cursorColumn;
    return;
  }
  screen.cursorColumn = screen.window.left;
  LineFeed(screen);
}

}  // namespace

void ConsoleOut(std::string_view text) {
  platform::Screen& screen = platform::TheScreen();
  bool bell = false;
  for (const char c : text) {
    switch (c) {
      case '\r':
        screen.cursorColumn = screen.window.left;
        break;
      case '\n':
        LineFeed(screen);
        break;
      case kBackspace:
        if (screen.cursorColumn > screen.window.left) --screen.cursorColumn;
        break;
      case kBell:
        bell = true;
        break;
      default:
        PutCharacter(screen, c);
        break;
    }
  }
  platform::ShowScreen();
  if (bell) platform::RingBell();
  platform::WritePlainText(text);
}

}  // namespace console
