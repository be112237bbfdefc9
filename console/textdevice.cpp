#include "console/textdevice.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

#include "console/lifecycle.h"
#include "console/scrolling.h"
#include "console/state.h"
#include "console/window.h"
#include "platform/os/dos.h"
#include "platform/os/runtime.h"

namespace {

constexpr std::int32_t kStreamBufferSize = 128;

// The output stream's device routine: the stream layer collects up to 128
// bytes and hands them over when full and at every flush.
class ConsoleOutputBuffer : public std::streambuf {
 public:
  ConsoleOutputBuffer() { setp(buffer, buffer + kStreamBufferSize); }
  // Passes the collected bytes on. The buffer is emptied first, so output
  // that writing them leads to (a run-time error's termination hooks)
  // starts afresh.
  void ConsoleOutput() {
    auto count = static_cast<std::int32_t>(pptr() - pbase());
    if (count == 0) return;
    char block[kStreamBufferSize];
    std::char_traits<char>::copy(block, pbase(), static_cast<std::size_t>(count));
    setp(buffer, buffer + kStreamBufferSize);
    ConsoleWrite(block, count);
  }

 protected:
  int_type overflow(int_type ch) override {
    ConsoleOutput();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(ch);
      pbump(1);
    }
    return traits_type::not_eof(ch);
  }
  int sync() override {
    ConsoleOutput();
    return 0;
  }

 private:
  char buffer[kStreamBufferSize];
};

// The input stream's device routine: refills the buffer with one console line.
class ConsoleInputBuffer : public std::streambuf {
 protected:
  int_type underflow() override {
    ConsoleInput();
    return egptr() > gptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

 private:
  void ConsoleInput() {
    std::int32_t n = ConsoleReadLine(buffer, kStreamBufferSize);
    setg(buffer, buffer, buffer + n);
  }

  char buffer[kStreamBufferSize];
};

ConsoleOutputBuffer outputBuffer;
ConsoleInputBuffer inputBuffer;

constexpr std::size_t kEchoBlock = 32 * 1024;

// Writes the terminal copy of console output, whole, to handle; a failing
// write is a run-time error, raised once per stream and not while the run is
// already ending (its last lines must get out).
void WriteTerminal(HFILE handle, const std::string& text) {
  bool& broken = handle == kStandardError ? console.term.errorBroken : console.term.outputBroken;
  if (broken) return;
  std::uint32_t written = 0;
  if (DosWriteAll(handle, text.data(), static_cast<std::uint32_t>(text.size()), &written) != NO_ERROR) {
    broken = true;
    if (RunIsEnding()) return;
    RunError(kErrorDiskWrite, kAddrConsoleWrite,
             std::string("write to standard ") + (handle == kStandardError ? "error" : "output") +
                 " failed: " + QuerySystemErrorText());
  }
}

// Writes what the terminal form collected for standard output.
void WritePending() {
  if (console.term.pending.empty()) return;
  std::string text;
  text.swap(console.term.pending);
  WriteTerminal(kStandardOutput, text);
}

// The terminal form of the console: printable bytes as they are, CR as the
// end of a line.
void EchoToTerminal(const char* buffer, std::int32_t count) {
  ConsoleTerm& term = console.term;
  if (!term.outputKnown) {
    term.outputKnown = true;
    term.discard = IsNullDevice(kStandardOutput);
    term.collect = !term.discard && !IsTerminal(kStandardOutput);
  }
  if (term.discard) return;
  std::string text(static_cast<std::size_t>(count), '\0');
  std::size_t length = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto ch = static_cast<unsigned char>(buffer[i]);
    if (ch >= kFirstPrintable) {
      text[length++] = static_cast<char>(ch);
    } else if (ch == kCarriageReturn) {
      text[length++] = '\n';
    }
  }
  text.resize(length);
  if (text.empty()) return;
  if (term.collect) {
    term.pending += text;
    if (term.pending.size() >= kEchoBlock) WritePending();
    return;
  }
  WriteTerminal(kStandardOutput, text);
}

}  // namespace

void BindToConsole(std::ostream& stream) { stream.rdbuf(&outputBuffer); }

void BindToConsole(std::istream& stream) { stream.rdbuf(&inputBuffer); }

void FlushConsoleStream() {
  outputBuffer.ConsoleOutput();
  WritePending();
}

void SetConsoleForm(ConsoleForm form) { console.form = form; }

bool ConsoleIsTerminal() {
  OpenConsoleWindow();
  return console.form == ConsoleForm::terminal;
}

void ConsoleWriteLine(const std::string& text) {
  outputBuffer.ConsoleOutput();  // what the stream holds came first
  std::string line = text;
  line += static_cast<char>(kCarriageReturn);
  ConsoleWrite(line.data(), static_cast<std::int32_t>(line.size()));
}

void WriteTerminalErrorLine(const std::string& text) {
  FlushConsoleStream();  // what standard output holds came first
  WriteTerminal(kStandardError, EscapeForTerminal(text) + "\n");
}

void ConsoleWrite(const char* buffer, std::int32_t count) {
  OpenConsoleWindow();
  if (console.form == ConsoleForm::terminal) {
    if (count > 0) EchoToTerminal(buffer, count);
    return;
  }
  // The columns of the cursor row still to be drawn.
  std::int32_t pendingLeft = console.screen.cursorCol;
  std::int32_t pendingRight = console.screen.cursorCol;
  for (std::int32_t i = 0; i < count;) {
    ScreenChange change;
    i += ScreenWrite(buffer + i, count - i, &change);
    pendingLeft = std::min(pendingLeft, change.left);
    pendingRight = std::max(pendingRight, change.right);
    if (change.lineEnded) {
      LineBreak(pendingLeft, pendingRight);
    } else if (change.bell) {
      WinAlarm(HWND_DESKTOP, WA_NOTE);
    }
  }
  DrawRowSpan(pendingLeft, pendingRight);
  if (console.settings.followOutput) FollowCursor();
}

void ConsoleWriteChar(char ch) { ConsoleWrite(&ch, 1); }

namespace {

// A signal in the terminal form: a quit request, or the break key.
void TakeTerminalSignal(bool quit) {
  if (!quit && !console.settings.breakAllowed) return;
  // A quit while the run already ends (a second signal, say) is moot: the
  // termination hooks must get to write their lines.
  if (!RunIsEnding()) ConsoleQuit();
}

}  // namespace

void PumpConsoleMessages() {
  if (console.form == ConsoleForm::terminal) {
    TakeSignals(TakeTerminalSignal);
    return;
  }
  OpenConsoleWindow();
  if (console.form == ConsoleForm::terminal) return;  // no window could be made
  QMSG message{};
  while (WinPeekMsg(console.win.anchorBlock, &message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.msg == WM_QUIT) {
      if (!RunIsEnding()) ConsoleQuit();
      continue;
    }
    WinDispatchMsg(console.win.anchorBlock, &message);
  }
}

bool PollKeys() {
  PumpConsoleMessages();
  return console.screen.typeAheadCount > 0;
}

char WaitKey() {
  ConsoleScreen& screen = console.screen;
  ConsoleWin& win = console.win;
  if (console.form == ConsoleForm::window) FollowCursor();
  if (!PollKeys()) {
    if (!win.consoleReady || !PmHasDisplay()) {
      // Nothing can be typed into a window nobody sees: the terminal's keys.
      FlushConsoleStream();
      char ch = 0;
      std::uint32_t got = 0;
      if (DosRead(kStandardInput, &ch, 1, &got) != 0 || got == 0) return '\r';
      return ch == '\n' ? '\r' : ch;
    }
    win.awaitingKey = true;
    if (win.hasFocus) ShowTextCursor();
    do {
      WinWaitMsg(win.anchorBlock, 0, 0);
    } while (!PollKeys());
    if (win.hasFocus) RemoveTextCursor();
    win.awaitingKey = false;
  }
  const char ch = screen.typeAhead[0];
  --screen.typeAheadCount;
  std::memmove(screen.typeAhead, screen.typeAhead + 1, static_cast<std::size_t>(screen.typeAheadCount));
  return ch;
}

std::int32_t ConsoleReadLine(char* buffer, std::int32_t capacity) {
  std::int32_t n = 0;
  char ch = 0;
  for (;;) {
    ch = WaitKey();
    const auto code = static_cast<unsigned char>(ch);
    if (code == kBackspace) {
      if (n > 0) {
        --n;
        ConsoleWriteChar(static_cast<char>(kBackspace));
      }
    } else if (code >= kFirstPrintable) {
      if (n < capacity - 2) {
        buffer[n++] = ch;
        ConsoleWriteChar(ch);
      }
    }
    if (code == kCarriageReturn || (code == kCtrlZ && console.settings.ctrlZEndsInput)) break;
  }
  buffer[n++] = ch;
  if (ch == '\r') {
    buffer[n++] = '\n';
    ConsoleWriteChar('\r');
  }
  if (console.form == ConsoleForm::window) FollowCursor();
  return n;
}
