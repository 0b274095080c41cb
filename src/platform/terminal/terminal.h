// The PC screen, keyboard, speaker and clock ticks on the host terminal.
//
// Modes, decided once at start-up:
// - Screen: stdout is a terminal and TERM is set, not "dumb". The screen model
//   has the terminal's size (TIOCGWINSZ; 80 by 25 when it gives none) and is
//   drawn with ANSI sequences, only what changed; the full-screen part of the
//   run lives on the alternate screen, the rest (the help screen) on the
//   normal one. Keys are read from stdin in raw mode during the read only.
// - Plain: stdout is not a terminal (cron, a pipe, CI). The model is 80 by 25
//   and never drawn; console text goes to stdout as plain lines, held and
//   written many lines at once (at 32 KiB, or 200 ms after the first line
//   held), and always before anything goes to stderr, before a wait for
//   another run and at the exit; no ANSI sequence is ever written; nothing
//   waits for a key.
// - Silent: a model for in-process tests; nothing is written at all except a
//   fatal message, which goes to stderr.
// The exit handler registered at start-up gives the terminal back (normal
// screen, colours reset, cursor shown, termios restored), ends a pending
// plain line, and writes a held fatal message to stderr.
#pragma once

#include <string_view>

#include "platform/terminal/terminal_keys.h"
#include "platform/terminal/terminal_screen.h"

namespace platform::terminal {

enum class TerminalMode { Silent, Plain, Screen };

void StartTerminal();
void StartSilentTerminal(int columns, int rows);
TerminalMode CurrentTerminalMode();

// The one screen model of the program.
Screen& TheScreen();
// Brings the terminal up to date with the model (Screen mode only).
void ShowScreen();

// Console text for the plain output: CR dropped, LF ends the line, bell and
// backspace not printed, other codes as their glyphs in UTF-8.
void WritePlainText(std::string_view text);

// Writes the plain output held so far (nothing in a forked copy of the
// program): before a write to stdout or stderr that bypasses this layer, or
// a wait that may be long.
void FlushStandardOutput();

// One line to stdout in UTF-8, after any pending plain line; nothing in
// Silent mode.
void WriteStandardLine(std::string_view text);
// The same, once the screen is given back (after the held stderr lines)
// while the terminal shows the model; at once otherwise.
void WriteStandardLineAfterScreen(std::string_view text);

void RingBell();

void EnterAlternateScreen();
void LeaveAlternateScreen();

// One of the program's own lines on stderr, its name in front
// (platform/program.h), once the screen is given back: held while the
// terminal shows the model, written at once otherwise. The text is the DOS
// view's, in code page 437.
void ReportLine(std::string_view text);
// A warning, the run goes on: "warning: " after the name, written the same
// way. The one call for a warning of the DOS view and everything under it.
void ReportWarning(std::string_view text);

// Waits for one key press; false when nobody can press one (no terminal, not
// Screen mode) or the wait was interrupted by a signal.
bool ReadKey(Key& key);
void DiscardTypedKeys();

// Sleeps; a signal ends the sleep early.
void PauseMilliseconds(unsigned milliseconds);

}  // namespace platform::terminal
