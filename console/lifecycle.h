// Start and end of the console: connection to the window system, the
// settings made before the window exists, its creation, the termination hook
// and the message boxes. Called by the program, and by the text device
// (the window is made with the first output).
#pragma once

#include <cstdint>
#include <string>

#include "platform/pm/pm.h"

// Connects to the window system, binds standard input and output to the
// console and installs the console's termination hook. Without a message
// queue the process ends at once with status 254.
void InitConsole();

// Settings; they take effect when the window is created (colours and font at
// every drawing).
void SetWindowTitle(const std::string& title);
void SetFontSize(std::int32_t height, std::int32_t width);
void AddFrameFlags(ULONG flags);
void SetColors(LONG text, LONG background);
// Whether the break key (Ctrl+C) and the window's Close may end the run.
void SetBreakAllowed(bool allowed);

// Creates, sizes, centres and shows the console window unless it exists.
void OpenConsoleWindow();

// The console's termination hook: after a normal end it enables the Close
// item and takes the console down.
void ConsoleExitHook();

// Shows a system-modal, movable message box owned by the console window and
// returns when the user has dismissed it. Without a display: the title and
// the text (each CR ending a line) on standard error; an information box
// then waits for Enter when standard input is a terminal.
void ShowMessageBox(const std::string& title, const std::string& text, ULONG style);
