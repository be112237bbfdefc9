// The program's main body and its termination hook.
#pragma once

#include <string>

// "Trevox v0.9": the window title, part of the start line, the title of the
// completion box.
extern const char* const programTitle;

// The running program file's directory, with its trailing "/"; the
// configuration file and list files named without a directory are found there.
extern std::string programDirectory;

// One run: console settings and window, configuration, arguments, end. It
// returns when the run succeeded; every other way out ends the run.
void RunMainBody();

// Logs the run-time error line when one ends the run, then the end line.
void ProgramExitHook();

// The text of the box shown when no argument is given.
std::string UsageText();
