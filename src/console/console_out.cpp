// The console text stream: characters at the cursor in the text attribute,
// with the control codes of the PC console. In plain mode the same text also
// goes to stdout as lines.
#include "console/console.h"
#include "platform/terminal/terminal.h"

namespace console {

namespace {

constexpr char kBell = 0x07;
constexpr char kBackspace = 0x08;

void LineFeed(platform::terminal::Screen& screen) {
  if (screen.cursorRow < screen.window.bottom) {
    ++screen.cursorRow;
  } else {
    platform::terminal::ScrollWindowUp(screen, screen.textAttribute);
  }
}

void PutCharacter(platform::terminal::Screen& screen, char c) {
  platform::terminal::PutCell(screen, platform::terminal::CellIndex(screen, screen.cursorRow, screen.cursorColumn),
                              platform::terminal::ScreenCell{static_cast<std::uint8_t>(c), screen.textAttribute});
  if (screen.cursorColumn < screen.window.right) {
    ++screen.cursorColumn;
    return;
  }
  screen.cursorColumn = screen.window.left;
  LineFeed(screen);
}

}  // namespace

void ConsoleOut(std::string_view text) {
  platform::terminal::Screen& screen = platform::terminal::TheScreen();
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
  platform::terminal::ShowScreen();
  if (bell) platform::terminal::RingBell();
  platform::terminal::WritePlainText(text);
}

}  // namespace console
