// Console start-up, the full-screen part of the run, fatal messages, the
// keyboard, the speaker and the delays.
//
// On the host the speaker is the terminal bell: a tone that starts rings it
// once (so ErrorBeep rings once for its two tones), and the tones' length is
// waited only while a terminal shows the screen. Delays sleep, so the delay
// calibration has nothing to measure.
#include "console/console.h"

#include "platform/terminal/plain_output.h"
#include "platform/terminal/terminal.h"

namespace console {

namespace {

constexpr unsigned kLowestTone = 18;

struct ConsoleState {
  int pendingScanCode = -1;  // the second half of an extended key
  bool speakerSounding = false;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void ResetState() {
  State() = ConsoleState{};
}

}  // namespace

void StartConsole() {
  ResetState();
  platform::terminal::StartTerminal();
}

void StartConsoleForTest(int columns, int rows) {
  ResetState();
  platform::terminal::StartSilentTerminal(columns, rows);
}

int WaitKey() {
  ConsoleState& state = State();
  if (state.pendingScanCode >= 0) {
    const int scanCode = state.pendingScanCode;
    state.pendingScanCode = -1;
    return scanCode;
  }
  platform::terminal::Key key;
  if (!platform::terminal::ReadKey(key)) return 0;
  if (key.character == 0) state.pendingScanCode = key.scanCode;
  return key.character;
}

void ErrorBeep() {
  const bool audible = platform::terminal::CurrentTerminalMode() == platform::terminal::TerminalMode::Screen;
  SpeakerOn(150);
  if (audible) DelayMs(100);
  SpeakerOn(400);
  if (audible) DelayMs(100);
  SpeakerOff();
}

void FlushKeyboard() {
  State().pendingScanCode = -1;
  platform::terminal::DiscardTypedKeys();
}

void SpeakerOn(unsigned hertz) {
  ConsoleState& state = State();
  if (hertz <= kLowestTone) return;
  if (!state.speakerSounding) platform::terminal::RingBell();
  state.speakerSounding = true;
}

void SpeakerOff() {
  State().speakerSounding = false;
}

void CalibrateDelay() {}

void DelayMs(unsigned milliseconds) {
  if (milliseconds > 0) platform::terminal::PauseMilliseconds(milliseconds);
}

void BeginFullScreen() {
  platform::terminal::EnterAlternateScreen();
}
void EndFullScreen() {
  platform::terminal::LeaveAlternateScreen();
}

void ReportLine(std::string_view text) {
  platform::terminal::ReportLine(text);
}

void ReportWarning(std::string_view text) {
  platform::terminal::ReportWarning(text);
}

void WriteHostOutput(std::string_view text) {
  platform::terminal::WriteStandardOutput(text);
}

bool HostOutputTakesProgress() {
  return platform::terminal::StandardOutputTakesProgress();
}

void WriteHostError(std::string_view text) {
  platform::terminal::WriteStandardError(text);
}

void ReportHostLine(std::string_view text) {
  platform::terminal::WriteProgramLine(text);
}

void ReportHostWarning(std::string_view text) {
  platform::terminal::WriteWarning(text);
}

bool IsPlainOutput() {
  return platform::terminal::CurrentTerminalMode() == platform::terminal::TerminalMode::Plain;
}

void WriteStandardLine(std::string_view text) {
  platform::terminal::WriteStandardLine(text);
}

void WriteStandardLineAfterScreen(std::string_view text) {
  platform::terminal::WriteStandardLineAfterScreen(text);
}

}  // namespace console
