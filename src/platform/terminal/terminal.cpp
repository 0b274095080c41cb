#include "platform/terminal/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/process/stop_signals.h"
#include "platform/program.h"
#include "platform/terminal/terminal_cp437.h"
#include "platform/terminal/terminal_render.h"

namespace platform::terminal {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
// A terminal that reports more than this is taken at this size.
constexpr int kLargestSide = 1000;
// How long the rest of an escape sequence may take to arrive.
constexpr int kSequenceWaitMs = 100;
constexpr std::size_t kLongestKeySequence = 16;

struct TerminalState {
  TerminalMode mode = TerminalMode::Silent;
  Screen screen;
  ShownFrame frame;
  bool alternate = false;
  bool exitHandlerRegistered = false;
  std::string plainLine;
  // Plain output held for one write of many lines; only the process that
  // wrote it may send it (a forked copy of the program drops it).
  std::string pendingOut;
  pid_t pendingOwner = 0;
  std::int64_t pendingSince = 0;  // milliseconds, the coarse monotonic clock
  std::vector<std::string> heldFatal;
  std::vector<std::string> heldStandard;
  bool stdinIsTerminal = false;
  bool raw = false;
  termios beforeRaw{};
};

// Never destroyed: exit handlers of other modules still draw at exit.
TerminalState& State() {
  static TerminalState* state = [] {
    auto* fresh = new TerminalState;
    // Until a start function runs, the mode is Silent and the model already has a valid size, so
    // TheScreen can be used before that.
    ResetScreen(fresh->screen, kDefaultColumns, kDefaultRows);
    ForgetShownFrame(fresh->frame, fresh->screen);
    return fresh;
  }();
  return *state;
}

// Plain output is sent in writes of this much at least, or once it has
// waited this long for more (the many-areas run counts its areas' lines).
constexpr std::size_t kPendingBytes = 32 * 1024;
constexpr std::int64_t kPendingMs = 200;

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::int64_t CoarseMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SendPending() {
  TerminalState& state = State();
  if (state.pendingOut.empty()) return;
  if (state.pendingOwner == ::getpid()) WriteAll(STDOUT_FILENO, state.pendingOut);
  state.pendingOut.clear();
}

// Text for stdout: held while stdout is no terminal, else written at once.
void WriteOut(std::string_view text) {
  TerminalState& state = State();
  if (state.mode != TerminalMode::Plain) {
    WriteAll(STDOUT_FILENO, text);
    return;
  }
  const std::int64_t now = CoarseMilliseconds();
  if (state.pendingOut.empty()) {
    state.pendingOwner = ::getpid();
    state.pendingSince = now;
  }
  state.pendingOut += text;
  if (state.pendingOut.size() >= kPendingBytes || now - state.pendingSince >= kPendingMs) SendPending();
}

// Text for stderr, after all stdout text before it, so that the two keep
// their order in one file.
void WriteErr(std::string_view text) {
  SendPending();
  WriteAll(STDERR_FILENO, text);
}

std::string HostText(std::string_view message) {
  std::string text;
  for (const char c : message) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      text += c;
    } else {
      text += Cp437ToUtf8(code);
    }
  }
  return text;
}

void WriteHeldFatal() {
  TerminalState& state = State();
  for (const std::string& message : state.heldFatal) WriteErr(HostText(message) + "\n");
  state.heldFatal.clear();
  for (const std::string& line : state.heldStandard) WriteOut(HostText(line) + "\n");
  state.heldStandard.clear();
}

void ReportWholeLine(std::string line) {
  TerminalState& state = State();
  if (state.mode == TerminalMode::Screen) {
    state.heldFatal.push_back(std::move(line));
    return;
  }
  WriteErr(HostText(line) + "\n");
}

void RestoreKeyboard() {
  TerminalState& state = State();
  // The flag is set only after ReadKey has saved and changed the settings, so beforeRaw is never
  // applied unfilled and a second call does nothing.
  if (!state.raw) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &state.beforeRaw);
  state.raw = false;
}

void GiveTerminalBack() {
  TerminalState& state = State();
  RestoreKeyboard();
  if (state.mode == TerminalMode::Screen) {
    std::string out = "\x1b[0m";
    if (state.alternate) out += "\x1b[?1049l";
    out += "\x1b[?25h";
    WriteAll(STDOUT_FILENO, out);
    state.alternate = false;
  }
  if (state.mode == TerminalMode::Plain && !state.plainLine.empty()) {
    WriteOut(state.plainLine + "\n");
    state.plainLine.clear();
  }
  WriteHeldFatal();
  SendPending();
}

bool TerminalSize(int& columns, int& rows) {
  winsize size{};
  // A terminal can answer the call and still report 0 columns or rows; that counts as no size.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool DumbTerminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

// Keeps a side within 1 to kLargestSide: 0 becomes 1, 1200 becomes 1000.
int Side(int cells) {
  return cells < 1 ? 1 : cells > kLargestSide ? kLargestSide : cells;
}

void BeginMode(TerminalMode mode, int columns, int rows) {
  TerminalState& state = State();
  SendPending();
  columns = Side(columns);
  rows = Side(rows);
  state.mode = mode;
  ResetScreen(state.screen, columns, rows);
  ForgetShownFrame(state.frame, state.screen);
  state.alternate = false;
  state.plainLine.clear();
}

// Waits until stdin has a byte (timeout in ms, -1 for ever); false on a
// timeout, a signal or a closed terminal.
bool ReadByte(int timeoutMs, unsigned char& byte) {
  // The stop signals are held from the interrupt check until the wait
  // begins, so one that arrives in between still ends the wait.
  sigset_t stops;
  sigset_t previous;
  sigemptyset(&stops);
  for (int signal : process::kStopSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  int ready = 0;
  if (!process::InterruptRequested()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // 100 ms gives 0 s and 100000000 ns. For -1 this value is not used, since ppoll then gets a
    // null limit and waits without end.
    timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    // ppoll restores the old mask and begins to wait in one atomic step. A stop signal held since
    // the block above is delivered here and ends the wait with -1.
    ready = ::ppoll(&input, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (ready <= 0) return false;
  return ::read(STDIN_FILENO, &byte, 1) == 1;
}

// Gathers the bytes of one key press, waiting without limit for the first and up to
// kSequenceWaitMs for each further one. A lone ESC is taken as the Esc key once that wait runs
// out, while "ESC [ A" ends at its A without a further wait.
bool ReadKeyBytes(std::string& bytes) {
  unsigned char byte = 0;
  if (!ReadByte(-1, byte)) return false;
  bytes.assign(1, static_cast<char>(byte));
  if (byte == 0x1B) {
    // The size limit ends a sequence that never brings a final byte.
    while (!EscapeSequenceComplete(bytes) && bytes.size() < kLongestKeySequence && ReadByte(kSequenceWaitMs, byte)) {
      bytes += static_cast<char>(byte);
    }
  } else if (byte >= 0xC0) {
    // The UTF-8 lead byte gives the length: C3h starts 2 bytes, E2h 3 and F0h 4. After a timeout
    // the sequence stays short, matches no glyph and KeyFromBytes makes it "?".
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    while (bytes.size() < length && ReadByte(kSequenceWaitMs, byte)) bytes += static_cast<char>(byte);
  }
  return true;
}

}  // namespace

void StartTerminal() {
  TerminalState& state = State();
  if (::isatty(STDOUT_FILENO) == 1 && !DumbTerminal()) {
    int columns = kDefaultColumns;
    int rows = kDefaultRows;
    if (!TerminalSize(columns, rows)) {
      columns = kDefaultColumns;
      rows = kDefaultRows;
    }
    BeginMode(TerminalMode::Screen, columns, rows);
  } else {
    BeginMode(TerminalMode::Plain, kDefaultColumns, kDefaultRows);
  }
  state.stdinIsTerminal = ::isatty(STDIN_FILENO) == 1;
  // Repeated starts register the handler once; if atexit fails, the flag stays false and the next
  // start tries again.
  if (!state.exitHandlerRegistered) {
    state.exitHandlerRegistered = std::atexit(GiveTerminalBack) == 0;
  }
}

void FlushStandardOutput() {
  SendPending();
}

void StartSilentTerminal(int columns, int rows) {
  BeginMode(TerminalMode::Silent, columns, rows);
  State().stdinIsTerminal = false;
}

TerminalMode CurrentTerminalMode() {
  return State().mode;
}

Screen& TheScreen() {
  return State().screen;
}

void ShowScreen() {
  TerminalState& state = State();
  if (state.mode != TerminalMode::Screen) {
    state.screen.pendingScrolls = 0;
    return;
  }
  const std::string out = RenderChanges(state.screen, state.frame);
  if (!out.empty()) WriteAll(STDOUT_FILENO, out);
}

void WritePlainText(std::string_view text) {
  TerminalState& state = State();
  if (state.mode != TerminalMode::Plain) return;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code == '\r' || code == 0x07 || code == 0x08) continue;
    if (code == '\n') {
      state.plainLine += '\n';
      WriteOut(state.plainLine);
      state.plainLine.clear();
      continue;
    }
    state.plainLine += Cp437ToUtf8(code);
  }
}

void WriteStandardLine(std::string_view text) {
  TerminalState& state = State();
  if (state.mode == TerminalMode::Silent) return;
  if (!state.plainLine.empty()) {
    WriteOut(state.plainLine + "\n");
    state.plainLine.clear();
  }
  WriteOut(HostText(text) + "\n");
}

void WriteStandardLineAfterScreen(std::string_view text) {
  TerminalState& state = State();
  // Screen mode alone decides this, so a line is held even while the normal screen is showing.
  if (state.mode == TerminalMode::Screen) {
    state.heldStandard.emplace_back(text);
    return;
  }
  WriteStandardLine(text);
}

void RingBell() {
  if (State().mode == TerminalMode::Screen) WriteAll(STDOUT_FILENO, "\a");
}

void EnterAlternateScreen() {
  TerminalState& state = State();
  // A second call must not clear the alternate screen again.
  if (state.mode != TerminalMode::Screen || state.alternate) return;
  WriteAll(STDOUT_FILENO, "\x1b[?1049h\x1b[0m\x1b[2J");
  state.alternate = true;
  // The clear sequence wiped the terminal, so the remembered frame no longer holds and all cells
  // are marked for ShowScreen to draw.
  ForgetShownFrame(state.frame, state.screen);
  TouchAll(state.screen);
  ShowScreen();
}

void LeaveAlternateScreen() {
  TerminalState& state = State();
  if (state.mode == TerminalMode::Screen && state.alternate) {
    WriteAll(STDOUT_FILENO, "\x1b[0m\x1b[?1049l");
    state.alternate = false;
    // The normal screen shows the user's own text again, unknown to the model.
    ForgetShownFrame(state.frame, state.screen);
    // The model still holds the full-screen picture. Dropping its marks and scrolls keeps the next
    // ShowScreen from treating them as changes to draw.
    ClearTouched(state.screen);
    state.screen.pendingScrolls = 0;
  }
  // Also reached when the alternate screen was not active, so lines held until now still come out.
  WriteHeldFatal();
}

void ReportLine(std::string_view text) {
  ReportWholeLine(ProgramLine(text));
}

void ReportWarning(std::string_view text) {
  ReportWholeLine(WarningLine(text));
}

bool ReadKey(Key& key) {
  TerminalState& state = State();
  if (state.mode != TerminalMode::Screen || !state.stdinIsTerminal) return false;
  // The settings are read anew for each key, so the restore brings back what was in force just
  // before this read.
  if (::tcgetattr(STDIN_FILENO, &state.beforeRaw) != 0) return false;
  termios raw = state.beforeRaw;
  // Ctrl-C and Ctrl-Break are keys here, as the BIOS gives them.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  // With ICRNL off, Enter arrives as 0Dh; with IXON off, Ctrl-S and Ctrl-Q arrive as bytes instead
  // of stopping the output.
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  // A read returns as soon as one byte is there; the time limits come from ppoll in ReadByte.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  state.raw = true;
  std::string bytes;
  const bool read = ReadKeyBytes(bytes);
  // Restored before the result is tested, so an interrupted wait also leaves the terminal in its
  // former mode.
  RestoreKeyboard();
  if (!read) return false;
  key = KeyFromBytes(bytes);
  return true;
}

void DiscardTypedKeys() {
  TerminalState& state = State();
  if (state.mode != TerminalMode::Silent && state.stdinIsTerminal) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PauseMilliseconds(unsigned milliseconds) {
  timespec wait{};
  wait.tv_sec = static_cast<std::time_t>(milliseconds / 1000);
  // nanosleep refuses a nanosecond part of a full second or more, hence the split: 1500 ms becomes
  // 1 s and 500000000 ns.
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  ::nanosleep(&wait, nullptr);
}

}  // namespace platform::terminal
