// The console text device behind the standard input and output streams, in
// the console's two forms: in the window form output lands in the screen
// buffer and is drawn, input is one edited line typed into the window; in
// the terminal form output goes to standard output as lines and input comes
// from standard input. Writing never handles messages: PumpConsoleMessages
// is the one place where they are, and where a quit request arrives. Called
// by the program (lines, pumping between its steps), through the standard
// streams, and by the lifecycle (binding, flushing, pumping while a box
// waits).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "console/state.h"
#include "platform/os/dos.h"

// Binds a standard stream to the console device and opens it: output streams
// pass their 128-byte buffer on when it is full and at every flush; input
// streams refill it with one line read from the console.
void BindToConsole(std::ostream& stream);
void BindToConsole(std::istream& stream);

// Passes on what the bound output stream still holds, and writes what the
// terminal form collected for standard output.
void FlushConsoleStream();

// Interprets count bytes of console output (CR breaks the line, BS erases the
// cell before the cursor, BEL sounds the note alarm, other control bytes are
// ignored, printable bytes are stored and wrap at the last column).
void ConsoleWrite(const char* buffer, std::int32_t count);

// ConsoleWrite of one byte.
void ConsoleWriteChar(char ch);

// Writes text and a line end through the console, after what the bound
// output stream still holds.
void ConsoleWriteLine(const std::string& text);

// The one place where the console takes what came from outside: in the window
// form every pending window message is dispatched, in the terminal form the
// signals that came are taken. A quit request (SIGTERM, SIGHUP, the window
// closed, the display gone) ends the run here as run-time error 2000, unless
// the run is already ending; the break key only while breaks are allowed.
void PumpConsoleMessages();

// PumpConsoleMessages; true when typed characters wait.
bool PollKeys();

// The next typed character, waiting for one when none is buffered.
char WaitKey();

// Reads one edited line into buffer (at most capacity bytes, its ending
// included) and returns the number of bytes stored.
std::int32_t ConsoleReadLine(char* buffer, std::int32_t capacity);

// Sets the console's form; InitConsole chooses it once. The terminal form
// writes its output as lines (CR ends them) to standard output: in blocks
// when that is no terminal (FlushConsoleStream writes what waits), not at all
// to /dev/null.
void SetConsoleForm(ConsoleForm form);

// True when the console is the terminal: its output goes to standard output
// as lines. In the window form the window is made first, and a window that
// cannot be made leaves the terminal form.
bool ConsoleIsTerminal();

// Writes text, escaped (EscapeForTerminal), as a line of its own on standard
// error, after what standard output still holds. A failing write is a
// run-time error, raised once and not while the run is already ending.
void WriteTerminalErrorLine(const std::string& text);
