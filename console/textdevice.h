// The console text device behind the standard input and output streams:
// output lands in the screen buffer (and, without a display, on the
// terminal), input is one edited line typed into the console window. Every
// block of output also pumps the window messages. Called by the program
// through the standard streams, and by the lifecycle (binding, flushing,
// pumping while a box waits).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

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

// Dispatches every pending window message; true when typed characters wait.
bool PollKeys();

// The next typed character, waiting for one when none is buffered.
char WaitKey();

// Reads one edited line into buffer (at most capacity bytes, its ending
// included) and returns the number of bytes stored.
std::int32_t ConsoleReadLine(char* buffer, std::int32_t capacity);

// Where the console also copies its output as lines (LF ends them): the
// terminal form of the console, used when no display can be had. Standard
// output that is no terminal gets the lines in blocks (FlushConsoleStream
// writes what waits), /dev/null none at all.
void SetTerminalEcho(bool on);

// True when the console is the terminal (no window could be had): its
// output goes to standard output as lines.
bool ConsoleEchoesToTerminal();

// Writes text, escaped (EscapeForTerminal), as a line of its own on standard
// error, after what standard output still holds. A failing write is a
// run-time error, raised once and not while the run is already ending.
void WriteTerminalErrorLine(const std::string& text);
